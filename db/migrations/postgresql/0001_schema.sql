-- The client's look-ups connect with (or SET ROLE to) this role: it can read the master data
-- and nothing else. It has no login and no password of its own; an operator grants it to the
-- login roles the clients use. Roles belong to the whole cluster: databases of the same
-- cluster being set up at the same time may each try to create it, and between the check and
-- the creation another may have done it (duplicate_object, or unique_violation while that one
-- was still in its transaction), which is the outcome wanted.
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'ctb_leitura') THEN
    BEGIN
      CREATE ROLE ctb_leitura NOLOGIN;
    EXCEPTION WHEN duplicate_object OR unique_violation THEN
      NULL;
    END;
  END IF;
  EXECUTE format('GRANT CONNECT ON DATABASE %I TO ctb_leitura', current_database());
END
$$;
GRANT USAGE ON SCHEMA public TO ctb_leitura;
GRANT SELECT ON EMPRESA, CONTCTBL, HISTPADR, FILIAL, CENTCUST, CENTCUSTFIL, CLIENTE,
  FORNECEDOR, BANCO, CONTCORR, CONTOPECTBL TO ctb_leitura;
