-- A link, once written, is never changed or removed; the chain's end moves with every release.
CREATE TRIGGER CTB_RAZAOELO_IMUTAVEL BEFORE UPDATE OR DELETE ON CTB_RAZAOELO FOR EACH STATEMENT EXECUTE FUNCTION ctb_razao_imutavel();
