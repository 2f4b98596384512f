-- Sets up a PostgreSQL database for Nimbra's sync. An administrator (a superuser) runs it
-- once in each database the program's users connect to:
--
--   sudo -u postgres psql -v ON_ERROR_STOP=1 -d nimbra -f server-setup.sql
--
-- The tables belong to nimbra_owner, a role nobody logs in as. Every login role that may
-- connect to the database sees and changes only its own rows (row-level security, forced on
-- the owner too), and needs no CREATE privilege of any kind.
--
-- Running it again changes nothing. Run over tables that an older version of the program
-- created under a user's login role (and that user could therefore read everyone's rows,
-- switch row-level security off or add triggers of their own), it moves every row into fresh
-- tables of nimbra_owner and drops the old ones with whatever was added to them.

BEGIN;

DO $$
BEGIN
  IF NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = 'nimbra_owner') THEN
    CREATE ROLE nimbra_owner NOLOGIN;
  END IF;
END $$;
-- Whatever it was made with: nobody logs in as it or gets past row-level security through it.
ALTER ROLE nimbra_owner NOLOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS;

DO $$
DECLARE
  member text;
BEGIN
  -- A member could act as the owner; administrators may stay members.
  FOR member IN
    SELECT m.rolname FROM pg_catalog.pg_auth_members a JOIN pg_catalog.pg_roles m ON m.oid = a.member
    WHERE a.roleid = 'nimbra_owner'::regrole AND NOT m.rolsuper
  LOOP
    EXECUTE format('REVOKE nimbra_owner FROM %I', member);
  END LOOP;

  -- Tables of another owner are set aside whole, to be copied from and dropped below.
  IF EXISTS (
    SELECT FROM pg_catalog.pg_namespace n
    WHERE n.nspname = 'nimbra' AND (n.nspowner <> 'nimbra_owner'::regrole OR EXISTS (
      SELECT FROM pg_catalog.pg_class c WHERE c.relnamespace = n.oid AND c.relowner <> 'nimbra_owner'::regrole)))
  THEN
    IF EXISTS (SELECT FROM pg_catalog.pg_namespace WHERE nspname = 'nimbra_taken_over') THEN
      RAISE EXCEPTION 'schema nimbra_taken_over is left from an earlier run; look into it and drop it first';
    END IF;
    ALTER SCHEMA nimbra RENAME TO nimbra_taken_over;
  END IF;
END $$;

CREATE SCHEMA IF NOT EXISTS nimbra AUTHORIZATION nimbra_owner;
REVOKE ALL ON SCHEMA nimbra FROM PUBLIC;
GRANT USAGE ON SCHEMA nimbra TO PUBLIC;

-- Made by the owner itself, so nothing here ever belongs to the administrator's role.
SET LOCAL ROLE nimbra_owner;
SET LOCAL search_path = pg_catalog;

CREATE TABLE IF NOT EXISTS nimbra.schema_version(version integer NOT NULL);
CREATE SEQUENCE IF NOT EXISTS nimbra.changes;
CREATE TABLE IF NOT EXISTS nimbra.accounts(
  owner name NOT NULL DEFAULT current_user,
  container text NOT NULL,
  account text NOT NULL,
  PRIMARY KEY(owner, container));
CREATE TABLE IF NOT EXISTS nimbra.zones(
  owner name NOT NULL DEFAULT current_user,
  container text NOT NULL,
  zone_name text NOT NULL,
  owner_name text NOT NULL,
  PRIMARY KEY(owner, container, zone_name, owner_name));
CREATE TABLE IF NOT EXISTS nimbra.zone_changes(
  seq bigint NOT NULL DEFAULT nextval('nimbra.changes'),
  owner name NOT NULL DEFAULT current_user,
  container text NOT NULL,
  zone_name text NOT NULL,
  owner_name text NOT NULL,
  device text NOT NULL,
  PRIMARY KEY(owner, container, zone_name, owner_name));
CREATE TABLE IF NOT EXISTS nimbra.records(
  owner name NOT NULL DEFAULT current_user,
  container text NOT NULL,
  zone_name text NOT NULL,
  owner_name text NOT NULL,
  record_name text NOT NULL,
  record_type text NOT NULL,
  fields text NOT NULL,
  assets text NOT NULL,
  change_tag text NOT NULL,
  created double precision NOT NULL,
  modified double precision NOT NULL,
  PRIMARY KEY(owner, container, zone_name, owner_name, record_name));
CREATE TABLE IF NOT EXISTS nimbra.record_changes(
  seq bigint NOT NULL DEFAULT nextval('nimbra.changes'),
  owner name NOT NULL DEFAULT current_user,
  container text NOT NULL,
  zone_name text NOT NULL,
  owner_name text NOT NULL,
  record_name text NOT NULL,
  record_type text NOT NULL,
  deleted boolean NOT NULL,
  device text NOT NULL,
  PRIMARY KEY(owner, container, zone_name, owner_name, record_name));
CREATE INDEX IF NOT EXISTS record_changes_by_seq ON nimbra.record_changes(owner, container, seq);
CREATE TABLE IF NOT EXISTS nimbra.assets(
  owner name NOT NULL DEFAULT current_user,
  container text NOT NULL,
  name text NOT NULL,
  data bytea NOT NULL,
  PRIMARY KEY(owner, container, name));

REVOKE ALL ON nimbra.schema_version, nimbra.accounts, nimbra.zones, nimbra.zone_changes, nimbra.records,
  nimbra.record_changes, nimbra.assets FROM PUBLIC;
REVOKE ALL ON SEQUENCE nimbra.changes FROM PUBLIC;
GRANT SELECT ON nimbra.schema_version TO PUBLIC;
GRANT USAGE ON SEQUENCE nimbra.changes TO PUBLIC;
DO $$
DECLARE
  t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['accounts', 'zones', 'zone_changes', 'records', 'record_changes', 'assets'] LOOP
    EXECUTE format('ALTER TABLE nimbra.%I ENABLE ROW LEVEL SECURITY', t);
    EXECUTE format('ALTER TABLE nimbra.%I FORCE ROW LEVEL SECURITY', t);
    IF NOT EXISTS (SELECT FROM pg_catalog.pg_policy
                   WHERE polrelid = format('nimbra.%I', t)::regclass AND polname = 'own_rows') THEN
      EXECUTE format('CREATE POLICY own_rows ON nimbra.%I USING (owner = current_user) '
                     'WITH CHECK (owner = current_user)', t);
    END IF;
    EXECUTE format('GRANT SELECT, INSERT, UPDATE, DELETE ON nimbra.%I TO PUBLIC', t);
  END LOOP;
END $$;
INSERT INTO nimbra.schema_version SELECT 1 WHERE NOT EXISTS (SELECT FROM nimbra.schema_version);

RESET ROLE;

-- The rows of tables set aside above, copied as they are (the administrator's role reads past
-- row-level security); then the old tables go, with every trigger, rule and policy on them.
DO $$
BEGIN
  IF NOT EXISTS (SELECT FROM pg_catalog.pg_namespace WHERE nspname = 'nimbra_taken_over') THEN
    RETURN;
  END IF;
  EXECUTE 'INSERT INTO nimbra.accounts(owner, container, account) '
          'SELECT owner, container, account FROM nimbra_taken_over.accounts ON CONFLICT DO NOTHING';
  EXECUTE 'INSERT INTO nimbra.zones(owner, container, zone_name, owner_name) '
          'SELECT owner, container, zone_name, owner_name FROM nimbra_taken_over.zones ON CONFLICT DO NOTHING';
  EXECUTE 'INSERT INTO nimbra.zone_changes(seq, owner, container, zone_name, owner_name, device) '
          'SELECT seq, owner, container, zone_name, owner_name, device FROM nimbra_taken_over.zone_changes '
          'ON CONFLICT DO NOTHING';
  EXECUTE 'INSERT INTO nimbra.records(owner, container, zone_name, owner_name, record_name, record_type, fields, '
          'assets, change_tag, created, modified) SELECT owner, container, zone_name, owner_name, record_name, '
          'record_type, fields, assets, change_tag, created, modified FROM nimbra_taken_over.records '
          'ON CONFLICT DO NOTHING';
  EXECUTE 'INSERT INTO nimbra.record_changes(seq, owner, container, zone_name, owner_name, record_name, '
          'record_type, deleted, device) SELECT seq, owner, container, zone_name, owner_name, record_name, '
          'record_type, deleted, device FROM nimbra_taken_over.record_changes ON CONFLICT DO NOTHING';
  EXECUTE 'INSERT INTO nimbra.assets(owner, container, name, data) '
          'SELECT owner, container, name, data FROM nimbra_taken_over.assets ON CONFLICT DO NOTHING';
  -- Change tokens keep counting up from the last one handed out.
  PERFORM pg_catalog.setval('nimbra.changes', GREATEST(
    (SELECT pg_catalog.max(seq) FROM nimbra.zone_changes),
    (SELECT pg_catalog.max(seq) FROM nimbra.record_changes),
    (SELECT last_value FROM nimbra.changes)));
  DROP SCHEMA nimbra_taken_over CASCADE;
END $$;

COMMIT;
