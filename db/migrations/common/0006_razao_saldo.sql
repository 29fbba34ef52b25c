-- The trial balance sums the ledger's amounts per account: with the amount in the account index,
-- it reads the index alone, in account order, instead of the table row of every posting.
DROP INDEX CTB_RAZAO_CONTA;
CREATE INDEX CTB_RAZAO_CONTA ON CTB_RAZAO (CDEMPRESA, CDCONTCTBL, DTLANCLOTE, VRLANCLOTE);
