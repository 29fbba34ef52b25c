-- The client's look-ups connect with (or SET ROLE to) this role: it can read the master data
-- and nothing else. It has no login and no password of its own; an operator grants it to the
-- login roles the clients use.
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'ctb_leitura') THEN
    CREATE ROLE ctb_leitura NOLOGIN;
  END IF;
  EXECUTE format('GRANT CONNECT ON DATABASE %I TO ctb_leitura', current_database());
END
$$;
GRANT USAGE ON SCHEMA public TO ctb_leitura;
GRANT SELECT ON EMPRESA, CONTCTBL, HISTPADR, FILIAL, CENTCUST, CENTCUSTFIL, CLIENTE,
  FORNECEDOR, BANCO, CONTCORR, CONTOPECTBL TO ctb_leitura;
