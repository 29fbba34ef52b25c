-- The operators' list of sessions shows when each was last called and from which address it
-- logged in (as the server saw it: behind a proxy, the proxy's).
ALTER TABLE CTB_SESSAO ADD COLUMN DTULTIMA BIGINT;
ALTER TABLE CTB_SESSAO ADD COLUMN DSENDERECO VARCHAR(64);
UPDATE CTB_SESSAO SET DTULTIMA = DTINICIO;
-- An audit line of a batch names it, so that a batch's history is read through an index
-- instead of taken apart from the key texts of every line ever written.
ALTER TABLE CTB_AUDITORIA ADD COLUMN CDEMPRESA VARCHAR(2);
ALTER TABLE CTB_AUDITORIA ADD COLUMN CDLOTE VARCHAR(20);
CREATE INDEX CTB_AUDITORIA_LOTE ON CTB_AUDITORIA (CDEMPRESA, CDLOTE, CDAUDITORIA);
