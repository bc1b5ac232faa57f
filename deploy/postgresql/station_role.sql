-- The role the stations log in as: it may add records and read them back, nothing else; it can
-- neither change nor delete a record, nor create anything. Run as the database's owner after
-- unit_records.sql, then give the role its password with \password quelvar_station.
CREATE ROLE quelvar_station LOGIN;
GRANT CONNECT ON DATABASE quelvar TO quelvar_station;
GRANT USAGE ON SCHEMA public TO quelvar_station;
GRANT INSERT, SELECT ON unit_records TO quelvar_station;
