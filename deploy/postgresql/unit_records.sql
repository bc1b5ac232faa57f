-- One row per unit a station or quelvar-flash finished. The programs create this table and its
-- indexes themselves when it is missing; a site that prefers to create it beforehand runs this file.
CREATE TABLE IF NOT EXISTS unit_records (
    id uuid PRIMARY KEY,
    station text NOT NULL,
    program text NOT NULL,
    version text NOT NULL,
    finished_at timestamptz NOT NULL,
    seconds double precision NOT NULL,
    port text NOT NULL,
    serial_number text NOT NULL,
    manufacturer text NOT NULL,
    product text NOT NULL,
    location text NOT NULL,
    label text NOT NULL,
    type text NOT NULL,
    firmware text NOT NULL,
    sha256 text NOT NULL,
    catalogue_serial bigint,
    result text NOT NULL,
    reason text NOT NULL,
    verified text NOT NULL,
    name text NOT NULL,
    accepted integer NOT NULL,
    refused integer NOT NULL,
    attempt integer,
    unit text NOT NULL DEFAULT '',
    shift uuid,
    started_at timestamptz,
    wait_seconds double precision,
    transfer_seconds double precision,
    operator text NOT NULL DEFAULT '',
    work_order text NOT NULL DEFAULT ''
);
-- Tables made before the station recorded every attempt get its two columns.
ALTER TABLE unit_records ADD COLUMN IF NOT EXISTS attempt integer;
ALTER TABLE unit_records ADD COLUMN IF NOT EXISTS unit text NOT NULL DEFAULT '';
-- Tables made before records named their shift and timed the attempt's parts get those columns.
ALTER TABLE unit_records ADD COLUMN IF NOT EXISTS shift uuid;
ALTER TABLE unit_records ADD COLUMN IF NOT EXISTS started_at timestamptz;
ALTER TABLE unit_records ADD COLUMN IF NOT EXISTS wait_seconds double precision;
ALTER TABLE unit_records ADD COLUMN IF NOT EXISTS transfer_seconds double precision;
ALTER TABLE unit_records ADD COLUMN IF NOT EXISTS operator text NOT NULL DEFAULT '';
ALTER TABLE unit_records ADD COLUMN IF NOT EXISTS work_order text NOT NULL DEFAULT '';
CREATE INDEX IF NOT EXISTS unit_records_finished_at ON unit_records (finished_at);
CREATE INDEX IF NOT EXISTS unit_records_label ON unit_records (label);
CREATE INDEX IF NOT EXISTS unit_records_serial_number ON unit_records (serial_number);
CREATE INDEX IF NOT EXISTS unit_records_station ON unit_records (station);

-- The board's queries (quelvar-board): one station's span from its index alone, and each station's
-- latest record, by the station and time; a unit's attempts by the unit key; a station's latest
-- shift by the shift.
CREATE INDEX IF NOT EXISTS unit_records_station_finished_at ON unit_records (station, finished_at)
    INCLUDE (unit, attempt, result, id);
CREATE INDEX IF NOT EXISTS unit_records_unit ON unit_records (unit);
CREATE INDEX IF NOT EXISTS unit_records_shift ON unit_records (shift, station);
