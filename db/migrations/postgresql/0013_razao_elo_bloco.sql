-- Hashes do not compress: stored apart from the row as they are, without the attempt.
ALTER TABLE CTB_RAZAOELOBLOCO ALTER COLUMN DSHASHES SET STORAGE EXTERNAL;
-- A link, once written, is never changed or removed.
CREATE TRIGGER CTB_RAZAOELOBLOCO_IMUTAVEL BEFORE UPDATE OR DELETE ON CTB_RAZAOELOBLOCO FOR EACH STATEMENT EXECUTE FUNCTION ctb_razao_imutavel();
