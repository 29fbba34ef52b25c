-- Versions of what the conference reads, so that its checks can be answered from one evaluation
-- until something they depend on changes. Each write draws a new random version: a row that is
-- deleted and created again never comes back with a value seen before.
CREATE TABLE CTB_VERSAOLOTE (
  CDEMPRESA    VARCHAR(2) NOT NULL,
  CDLOTE       VARCHAR(20) NOT NULL,
  NRVERSAO     BIGINT NOT NULL,
  PRIMARY KEY (CDEMPRESA, CDLOTE)
);

-- One row: the version of the master data the checks read (accounts, branches, cost-centre
-- links, clients, suppliers, bank accounts).
CREATE TABLE CTB_VERSAOCADASTRO (
  CDVERSAO     INTEGER NOT NULL PRIMARY KEY,
  NRVERSAO     BIGINT NOT NULL
);
