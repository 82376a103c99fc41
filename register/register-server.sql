-- Tidewren's shared unit register on a PostgreSQL server (13 or newer), layout 1, revision 1.
--
-- Run it as the owner of the team's database, or as a superuser:
--     psql -d tidewren -v ON_ERROR_STOP=1 -f register-server.sql
-- Tidewren runs the same script itself when its user may create the schema. Running it again changes
-- nothing that is there; on an older layout it brings the schema up to this one.
--
-- The technicians' roles then need only:
--     GRANT USAGE ON SCHEMA tidewren TO tidewren_team;
--     GRANT SELECT ON tidewren.meta TO tidewren_team;
--     GRANT SELECT, INSERT ON tidewren.records TO tidewren_team;
-- With nothing more, no laptop can change or remove a record once it is on the server.

BEGIN;

-- Two first syncs at once would otherwise both try to create the schema.
SELECT pg_advisory_xact_lock(hashtext('tidewren.register'), 0);

CREATE SCHEMA IF NOT EXISTS tidewren;

CREATE TABLE IF NOT EXISTS tidewren.meta (
  key text PRIMARY KEY,
  value text NOT NULL
);
-- The register's own identity: a laptop keeps how far it got per register, so a database rebuilt under
-- the same address is synced afresh instead of being taken for the old one.
INSERT INTO tidewren.meta (key, value) VALUES ('register_id', gen_random_uuid()::text)
  ON CONFLICT (key) DO NOTHING;
INSERT INTO tidewren.meta (key, value) VALUES ('layout', '0') ON CONFLICT (key) DO NOTHING;
-- A revision only adds to its layout (a column with a default): a Tidewren of the same layout and an older
-- revision still reads and writes the register, and skips the kinds of record it does not know.
INSERT INTO tidewren.meta (key, value) VALUES ('revision', '0') ON CONFLICT (key) DO NOTHING;

CREATE SEQUENCE IF NOT EXISTS tidewren.record_seq;

CREATE TABLE IF NOT EXISTS tidewren.records (
  server_seq bigint PRIMARY KEY,
  uuid text NOT NULL UNIQUE CHECK (uuid <> ''),
  time_utc text NOT NULL,
  technician text NOT NULL,
  host text NOT NULL,
  port text NOT NULL,
  serial text NOT NULL,
  part_no text NOT NULL,
  hw_version text NOT NULL,
  sw_version text NOT NULL,
  action text NOT NULL,
  success integer NOT NULL CHECK (success IN (0, 1)),
  reason text NOT NULL,
  before_mmsi integer,
  before_name text,
  before_type integer,
  before_utc_min_a integer,
  before_start_slot_a integer,
  before_interval_a integer,
  before_utc_min_b integer,
  before_start_slot_b integer,
  before_interval_b integer,
  after_mmsi integer,
  after_name text,
  after_type integer,
  after_utc_min_a integer,
  after_start_slot_a integer,
  after_interval_a integer,
  after_utc_min_b integer,
  after_start_slot_b integer,
  after_interval_b integer,
  accu_voltage double precision,
  accu_level integer,
  update_file text NOT NULL DEFAULT '',
  update_version text NOT NULL DEFAULT '',
  update_sha256 text NOT NULL DEFAULT '',
  received_utc timestamptz NOT NULL DEFAULT now()
);
-- Revision 1: what an air check heard besides MMSI, name and type, as a JSON object (latitude and
-- longitude in 1/10,000 minute as message 21 carries them, time_stamp, off_position, virtual, status as
-- the AtoN status bits); empty for every other record.
ALTER TABLE tidewren.records ADD COLUMN IF NOT EXISTS air_heard text NOT NULL DEFAULT '';
CREATE INDEX IF NOT EXISTS records_by_serial ON tidewren.records (serial, time_utc);

-- The server numbers the records, and laptops pull "everything after the last number I have". That is
-- only sound if a number never becomes visible after a higher one, so numbering is one transaction at a
-- time: the lock is held to the commit, and the next transaction draws its numbers only then. The
-- function runs as its owner, so the technicians' roles need no right on the sequence.
CREATE OR REPLACE FUNCTION tidewren.number_record() RETURNS trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM pg_advisory_xact_lock(hashtext('tidewren.records'), 0);
  NEW.server_seq := nextval('tidewren.record_seq');
  NEW.received_utc := now();
  RETURN NEW;
END
$$;
CREATE OR REPLACE TRIGGER records_number BEFORE INSERT ON tidewren.records
  FOR EACH ROW EXECUTE FUNCTION tidewren.number_record();

-- The history only grows, even for a role that was given more than it should have.
CREATE OR REPLACE FUNCTION tidewren.refuse_change() RETURNS trigger
  LANGUAGE plpgsql AS $$
BEGIN
  RAISE EXCEPTION 'the unit register is append-only: a record is never changed or removed'
    USING ERRCODE = 'insufficient_privilege';
END
$$;
CREATE OR REPLACE TRIGGER records_append_only BEFORE UPDATE OR DELETE ON tidewren.records
  FOR EACH STATEMENT EXECUTE FUNCTION tidewren.refuse_change();
CREATE OR REPLACE TRIGGER records_no_truncate BEFORE TRUNCATE ON tidewren.records
  FOR EACH STATEMENT EXECUTE FUNCTION tidewren.refuse_change();

UPDATE tidewren.meta SET value = '1' WHERE key = 'layout' AND value::integer < 1;
UPDATE tidewren.meta SET value = '1' WHERE key = 'revision' AND value::integer < 1;

COMMIT;
