-- The FCONT class of a released line travels with its posting in the ledger.
ALTER TABLE CTB_RAZAO ADD COLUMN IDFCONTLANCLOTE VARCHAR(2);
