-- Every ledger entry is linked to the entry before it in its company by a SHA-256 hash over its
-- postings and the hash before it (server/LedgerChain.h has the encoding): a ledger changed
-- behind the server no longer recomputes to its links. NRLANCANT is the entry before it, 0 for
-- the company's first; entry numbers may have gaps left by reversals of older versions.
CREATE TABLE CTB_RAZAOELO (
  CDEMPRESA    VARCHAR(2) NOT NULL,
  NRLANCCONT   BIGINT NOT NULL,
  NRLANCANT    BIGINT NOT NULL,
  DSHASH       VARCHAR(64) NOT NULL,
  PRIMARY KEY (CDEMPRESA, NRLANCCONT)
);
-- The chain's end per company: the last entry linked and its hash. Releases of one company take
-- this row for their transaction, so their links follow one another in the order they commit;
-- it also shows entries removed from the end.
CREATE TABLE CTB_RAZAOCADEIA (
  CDEMPRESA    VARCHAR(2) NOT NULL PRIMARY KEY,
  NRLANCCONT   BIGINT NOT NULL,
  DSHASH       VARCHAR(64) NOT NULL
);
-- The chain reads the postings entry by entry in the order they were stored.
DROP INDEX CTB_RAZAO_LANC;
CREATE INDEX CTB_RAZAO_LANC ON CTB_RAZAO (CDEMPRESA, NRLANCCONT, CDRAZAO);
