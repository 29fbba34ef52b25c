-- The lines written before name their batch as the first two parts of their key, "01/0004/...".
UPDATE CTB_AUDITORIA SET CDEMPRESA = split_part(DSCHAVE, '/', 1), CDLOTE = split_part(DSCHAVE, '/', 2)
WHERE NMTABELA IN ('CAPALOTE', 'LANCLOTE', 'RATECCUS', 'CTB_BLOQLOTE', 'CTB_RAZAO') AND strpos(DSCHAVE, '/') > 1;
