-- The links of a run of consecutive entries in one row: NRLANCINI to NRLANCFIM, each linked to
-- the entry before it, the first to NRLANCANT; DSHASHES holds their hashes in hex, 64 characters
-- per entry, in entry order. A row per entry cost a release more in its key's upkeep than the
-- hashing itself. The links already written as rows of CTB_RAZAOELO stay there and are read.
CREATE TABLE CTB_RAZAOELOBLOCO (
  CDEMPRESA    VARCHAR(2) NOT NULL,
  NRLANCINI    BIGINT NOT NULL,
  NRLANCFIM    BIGINT NOT NULL,
  NRLANCANT    BIGINT NOT NULL,
  DSHASHES     TEXT NOT NULL,
  PRIMARY KEY (CDEMPRESA, NRLANCINI)
);
