-- Whoever writes to the database, not only this server: the ledger's rows are never changed or
-- removed.
CREATE FUNCTION ctb_razao_imutavel() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  RAISE EXCEPTION 'O razão não aceita % em %: os lançamentos contábeis só são acrescentados.', TG_OP, TG_TABLE_NAME
    USING ERRCODE = 'insufficient_privilege';
END
$$;
CREATE TRIGGER CTB_RAZAO_IMUTAVEL BEFORE DELETE ON CTB_RAZAO FOR EACH STATEMENT EXECUTE FUNCTION ctb_razao_imutavel();
-- The FCONT class of a released line is a tag for a report, not part of the posting: it is the
-- one column a later classification may set.
CREATE FUNCTION ctb_razao_so_fcont() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF (to_jsonb(NEW) - 'idfcontlanclote') IS DISTINCT FROM (to_jsonb(OLD) - 'idfcontlanclote') THEN
    RAISE EXCEPTION 'O razão não aceita % em %: os lançamentos contábeis só são acrescentados.', TG_OP, TG_TABLE_NAME
      USING ERRCODE = 'insufficient_privilege';
  END IF;
  RETURN NEW;
END
$$;
CREATE TRIGGER CTB_RAZAO_SO_FCONT BEFORE UPDATE ON CTB_RAZAO FOR EACH ROW EXECUTE FUNCTION ctb_razao_so_fcont();
CREATE TRIGGER CTB_RAZAORATEIO_IMUTAVEL BEFORE UPDATE OR DELETE ON CTB_RAZAORATEIO FOR EACH STATEMENT EXECUTE FUNCTION ctb_razao_imutavel();
CREATE TRIGGER CTB_LIBERACAO_IMUTAVEL BEFORE UPDATE OR DELETE ON CTB_LIBERACAO FOR EACH STATEMENT EXECUTE FUNCTION ctb_razao_imutavel();
