-- The lines written before name their batch as the first two parts of their key, "01/0004/...".
UPDATE CTB_AUDITORIA SET
  CDEMPRESA = substr(DSCHAVE, 1, instr(DSCHAVE, '/') - 1),
  CDLOTE = substr(substr(DSCHAVE, instr(DSCHAVE, '/') + 1), 1,
                  instr(substr(DSCHAVE, instr(DSCHAVE, '/') + 1) || '/', '/') - 1)
WHERE NMTABELA IN ('CAPALOTE', 'LANCLOTE', 'RATECCUS', 'CTB_BLOQLOTE', 'CTB_RAZAO') AND instr(DSCHAVE, '/') > 1;
