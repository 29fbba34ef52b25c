#!/usr/bin/env bash
# Serves a fresh database with the demo data and a user "ana", then runs each scenario of this
# folder with the real client in script mode: operator_by_user.scn logged in by --user,
# operator_by_login.scn by its own login line, batch_list_pdf.scn saving the batch list as a PDF
# whose page head is read back with pdftotext. Exit code: the first scenario's that failed.
set -uo pipefail
server=$1 client=$2 here=$3
work=$(mktemp -d /tmp/ctb-script.XXXXXX)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
db="sqlite:$work/ctb.db"
"$server" init --db "$db" >/dev/null || exit 2
"$server" demo --db "$db" >/dev/null || exit 2
echo 'senha-da-ana' | "$server" user add --db "$db" ana >/dev/null || exit 2

while :; do
  port=$((20000 + RANDOM % 40000))
  (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
done
"$server" serve --db "$db" --listen "127.0.0.1:$port" 2>"$work/server.log" &
pid=$!
for _ in $(seq 100); do
  (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

# No settings of the machine's user: the operator can only come from the login.
export CTB_SETTINGS="$work/ctb12100.ini"
unset CTB_OPERADOR
"$client" --script "$here/operator_by_user.scn" --server "127.0.0.1:$port" --db "$db" \
  --user ana --password senha-da-ana || exit $?
"$client" --script "$here/operator_by_login.scn" --server "127.0.0.1:$port" --db "$db" || exit $?

# The runner paints its PDF with Qt's painter (offscreen), with the page head of the screen's.
pdf="$work/lotes.pdf"
CTB_REPORT_SAVE_AS="$pdf" "$client" --script "$here/batch_list_pdf.scn" --server "127.0.0.1:$port" --db "$db" \
  --user ana --password senha-da-ana || exit $?
pdfinfo "$pdf" | grep -q '^Producer: *Qt' || { echo "batch list PDF not painted by Qt:"; pdfinfo "$pdf"; exit 1; }
text=$(pdftotext -layout -enc UTF-8 "$pdf" -) || exit 1
for want in "Relação de Lotes" "CTB125" "Empresa: 01 - Comercial Boa Safra Alimentos Ltda." \
  "Lote: 0001 a 0005 (Conferido)" "Emitido em $(date +%d/%m/%Y)" "Operador: ana" "Página 1 de 1" \
  "Observação" "Total Crédito"; do
  grep -qF -- "$want" <<<"$text" || { echo "\"$want\" not in the batch list PDF:"; echo "$text"; exit 1; }
done
