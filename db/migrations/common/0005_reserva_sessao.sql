-- A reserved entry number belongs to the session that asked for it and goes with that session:
-- the table then holds only the numbers of live sessions, and the next number is read from the
-- end of the key instead of scanning every reservation ever made. Reservations made before
-- have no session; their numbers are either in use by now or free again.
DELETE FROM CTB_RESERVALANC;
ALTER TABLE CTB_RESERVALANC ADD COLUMN CDSESSAO BIGINT REFERENCES CTB_SESSAO (CDSESSAO) ON DELETE CASCADE;
CREATE INDEX CTB_RESERVALANC_SESSAO ON CTB_RESERVALANC (CDSESSAO);
