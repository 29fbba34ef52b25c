-- A reversal reads one release's postings in entry order: with the entry number in the release's
-- index it finds them without reading the company's whole ledger through the entry index.
DROP INDEX CTB_RAZAO_LIBERACAO;
CREATE INDEX CTB_RAZAO_LIBERACAO ON CTB_RAZAO (CDEMPRESA, NRLIBERACAO, NRLANCCONT);
