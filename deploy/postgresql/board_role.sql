-- The role quelvar-board logs in as: it may read the records, nothing else; it can neither add,
-- change nor delete one, nor create anything. Run as the database's owner after unit_records.sql,
-- then give the role its password with \password quelvar_board.
CREATE ROLE quelvar_board LOGIN;
ALTER ROLE quelvar_board SET default_transaction_read_only = on;
GRANT CONNECT ON DATABASE quelvar TO quelvar_board;
GRANT USAGE ON SCHEMA public TO quelvar_board;
GRANT SELECT ON unit_records TO quelvar_board;
