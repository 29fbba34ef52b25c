#!/usr/bin/env python3
# Writes the demo CSV files into db/demo (run from the repository root).
import csv, os, sys
from decimal import Decimal as D

out = sys.argv[1] if len(sys.argv) > 1 else "db/demo"
os.makedirs(out, exist_ok=True)
order = []

# Column widths from the schema, so that a text too long for its column is caught here.
import re
widths = {}
schema = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "migrations", "common", "0001_schema.sql")
if os.path.exists(schema):
    table = None
    for line in open(schema, encoding="utf-8"):
        m = re.match(r"CREATE TABLE (\w+)", line)
        if m:
            table = m.group(1)
        m = re.match(r"\s+(\w+)\s+VARCHAR\((\d+)\)", line)
        if table and m:
            widths[(table, m.group(1))] = int(m.group(2))

def write(table, header, rows):
    order.append(table)
    for r in rows:
        for col, v in zip(header, r):
            w = widths.get((table, col))
            if w is not None and isinstance(v, str) and len(v) > w:
                raise SystemExit(f"{table}.{col}: {v!r} is longer than {w}")
    with open(os.path.join(out, table + ".csv"), "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(header)
        for r in rows:
            assert len(r) == len(header), (table, r)
            w.writerow(["" if v is None else (f"{v:.2f}" if isinstance(v, D) else v) for v in r])

# --- companies ---------------------------------------------------------------
write("EMPRESA", ["CDEMPRESA", "NMEMPRESA"], [
    ["01", "Comercial Boa Safra Alimentos Ltda."],
    ["02", "Serra Azul Serviços Administrativos S.A."],
])

# --- chart of accounts: picture 9.9.99.999.9999 ------------------------------
# (code, name, IDCONTCCUS, CDRATEIO, IDTIPOCOME) ; synthetic ones have only a name.
chart = [
 ("1", "ATIVO"),
 ("1.1", "ATIVO CIRCULANTE"),
 ("1.1.01", "DISPONÍVEL"),
 ("1.1.01.001", "CAIXA"),
 ("1.1.01.001.0001", "Caixa Geral", "O", "", ""),
 ("1.1.01.001.0002", "Fundo Fixo de Caixa", "O", "", ""),
 ("1.1.01.002", "BANCOS CONTA MOVIMENTO"),
 ("1.1.01.002.0001", "Banco Nacional do Comércio c/c", "", "", "B"),
 ("1.1.01.002.0002", "Caixa Federal de Poupança c/c", "", "", "B"),
 ("1.1.01.002.0003", "Banco Paulista de Crédito c/c", "", "", "B"),
 ("1.1.01.002.0004", "Banco Mineiro do Oeste c/c", "", "", "B"),
 ("1.1.01.003", "APLICAÇÕES FINANCEIRAS"),
 ("1.1.01.003.0001", "CDB Pós-fixado", "", "", "B"),
 ("1.1.01.003.0002", "Fundo de Renda Fixa DI", "", "", ""),
 ("1.1.02", "CRÉDITOS"),
 ("1.1.02.001", "DUPLICATAS A RECEBER"),
 ("1.1.02.001.0001", "Clientes Nacionais", "", "", "C"),
 ("1.1.02.001.0002", "Clientes do Exterior", "", "", "C"),
 ("1.1.02.001.0003", "Cartões de Crédito a Receber", "", "", ""),
 ("1.1.02.002", "PROVISÕES"),
 ("1.1.02.002.0001", "(-) Perdas Estimadas com Clientes", "", "", ""),
 ("1.1.02.003", "ADIANTAMENTOS"),
 ("1.1.02.003.0001", "Adiantamentos a Fornecedores", "", "", "F"),
 ("1.1.02.003.0002", "Adiantamentos de Salários", "", "", ""),
 ("1.1.03", "ESTOQUES"),
 ("1.1.03.001", "MERCADORIAS"),
 ("1.1.03.001.0001", "Mercadorias para Revenda", "", "", ""),
 ("1.1.03.001.0002", "Materiais de Embalagem", "", "", ""),
 ("1.1.04", "TRIBUTOS A RECUPERAR"),
 ("1.1.04.001", "IMPOSTOS A RECUPERAR"),
 ("1.1.04.001.0001", "ICMS a Recuperar", "", "", ""),
 ("1.1.04.001.0002", "PIS a Recuperar", "", "", ""),
 ("1.1.04.001.0003", "COFINS a Recuperar", "", "", ""),
 ("1.2", "ATIVO NÃO CIRCULANTE"),
 ("1.2.01", "IMOBILIZADO"),
 ("1.2.01.001", "BENS EM OPERAÇÃO"),
 ("1.2.01.001.0001", "Máquinas e Equipamentos", "L", "", ""),
 ("1.2.01.001.0002", "Veículos", "L", "", ""),
 ("1.2.01.001.0003", "Móveis e Utensílios", "L", "", ""),
 ("1.2.01.001.0004", "Equipamentos de Informática", "L", "", ""),
 ("1.2.01.002", "DEPRECIAÇÃO ACUMULADA"),
 ("1.2.01.002.0001", "(-) Depreciação de Máquinas", "", "", ""),
 ("1.2.01.002.0002", "(-) Depreciação de Veículos", "", "", ""),
 ("2", "PASSIVO"),
 ("2.1", "PASSIVO CIRCULANTE"),
 ("2.1.01", "FORNECEDORES"),
 ("2.1.01.001", "FORNECEDORES NACIONAIS"),
 ("2.1.01.001.0001", "Fornecedores de Mercadorias", "", "", "F"),
 ("2.1.01.001.0002", "Fornecedores de Serviços", "", "", "F"),
 ("2.1.02", "OBRIGAÇÕES TRABALHISTAS"),
 ("2.1.02.001", "SALÁRIOS E ENCARGOS"),
 ("2.1.02.001.0001", "Salários a Pagar", "", "", ""),
 ("2.1.02.001.0002", "INSS a Recolher", "", "", ""),
 ("2.1.02.001.0003", "FGTS a Recolher", "", "", ""),
 ("2.1.02.001.0004", "Férias a Pagar", "", "", ""),
 ("2.1.03", "OBRIGAÇÕES TRIBUTÁRIAS"),
 ("2.1.03.001", "IMPOSTOS A RECOLHER"),
 ("2.1.03.001.0001", "ICMS a Recolher", "", "", ""),
 ("2.1.03.001.0002", "ISS a Recolher", "", "", ""),
 ("2.1.03.001.0003", "IRRF a Recolher", "", "", ""),
 ("2.1.03.001.0004", "PIS e COFINS a Recolher", "", "", ""),
 ("2.1.04", "EMPRÉSTIMOS E FINANCIAMENTOS"),
 ("2.1.04.001", "EMPRÉSTIMOS BANCÁRIOS"),
 ("2.1.04.001.0001", "Capital de Giro", "", "", "B"),
 ("2.3", "PATRIMÔNIO LÍQUIDO"),
 ("2.3.01", "CAPITAL SOCIAL"),
 ("2.3.01.001", "CAPITAL REALIZADO"),
 ("2.3.01.001.0001", "Capital Subscrito", "O", "", ""),
 ("2.3.02", "RESERVAS E LUCROS"),
 ("2.3.02.001", "LUCROS ACUMULADOS"),
 ("2.3.02.001.0001", "Lucros Acumulados", "O", "", ""),
 ("3", "RECEITAS"),
 ("3.1", "RECEITA OPERACIONAL"),
 ("3.1.01", "RECEITA BRUTA"),
 ("3.1.01.001", "VENDAS E SERVIÇOS"),
 ("3.1.01.001.0001", "Venda de Mercadorias", "R", "010", ""),
 ("3.1.01.001.0002", "Prestação de Serviços", "R", "011", ""),
 ("3.1.02", "DEDUÇÕES DA RECEITA"),
 ("3.1.02.001", "IMPOSTOS E DEVOLUÇÕES"),
 ("3.1.02.001.0001", "ICMS sobre Vendas", "", "", ""),
 ("3.1.02.001.0002", "Devoluções de Vendas", "", "", "C"),
 ("3.2", "RECEITAS FINANCEIRAS"),
 ("3.2.01", "RENDIMENTOS"),
 ("3.2.01.001", "JUROS E RENDIMENTOS"),
 ("3.2.01.001.0001", "Juros Recebidos", "", "", ""),
 ("3.2.01.001.0002", "Rendimentos de Aplicações", "", "", "B"),
 ("4", "CUSTOS E DESPESAS"),
 ("4.1", "CUSTOS"),
 ("4.1.01", "CUSTO DAS VENDAS"),
 ("4.1.01.001", "CUSTO DAS MERCADORIAS"),
 ("4.1.01.001.0001", "Custo das Mercadorias Vendidas", "G", "001", ""),
 ("4.2", "DESPESAS OPERACIONAIS"),
 ("4.2.01", "DESPESAS COM PESSOAL"),
 ("4.2.01.001", "REMUNERAÇÃO E ENCARGOS"),
 ("4.2.01.001.0001", "Salários e Ordenados", "G", "002", ""),
 ("4.2.01.001.0002", "Encargos Sociais", "G", "002", ""),
 ("4.2.01.001.0003", "Vale-Transporte", "R", "003", ""),
 ("4.2.01.001.0004", "Vale-Refeição", "R", "003", ""),
 ("4.2.02", "DESPESAS ADMINISTRATIVAS"),
 ("4.2.02.001", "DESPESAS GERAIS"),
 ("4.2.02.001.0001", "Aluguéis", "L", "", "F"),
 ("4.2.02.001.0002", "Energia Elétrica", "L", "", ""),
 ("4.2.02.001.0003", "Telefone e Internet", "L", "", ""),
 ("4.2.02.001.0004", "Material de Escritório", "G", "004", ""),
 ("4.2.02.001.0005", "Honorários Contábeis", "R", "004", "F"),
 ("4.2.03", "DESPESAS COMERCIAIS"),
 ("4.2.03.001", "VENDAS E MARKETING"),
 ("4.2.03.001.0001", "Propaganda e Publicidade", "G", "005", ""),
 ("4.2.03.001.0002", "Comissões sobre Vendas", "R", "005", ""),
 ("4.2.03.001.0003", "Fretes e Carretos", "O", "", ""),
 ("4.2.04", "DESPESAS FINANCEIRAS"),
 ("4.2.04.001", "JUROS E TARIFAS"),
 ("4.2.04.001.0001", "Juros Pagos", "O", "", ""),
 ("4.2.04.001.0002", "Tarifas Bancárias", "O", "", "B"),
 ("4.2.05", "DEPRECIAÇÕES"),
 ("4.2.05.001", "DEPRECIAÇÃO DO IMOBILIZADO"),
 ("4.2.05.001.0001", "Depreciação de Máquinas", "G", "006", ""),
 ("4.2.05.001.0002", "Depreciação de Veículos", "G", "006", ""),
]
accounts = {}
rows = []
redu = 100
for a in chart:
    code, name = a[0], a[1]
    level = code.count(".") + 1
    analytic = len(a) > 2
    ccus, rat, come = (a[2], a[3], a[4]) if analytic else ("", "", "")
    redu += 1
    reduced = str(redu) if analytic else ""
    accounts[code] = dict(name=name, ccus=ccus, come=come, analytic=analytic, redu=reduced)
    rows.append([code, name, str(level), reduced, ccus, rat, come, "A" if analytic else "S"])
assert len(rows) >= 80, len(rows)
write("CONTCTBL", ["CDCONTCTBL", "NMCONTCTBL", "CDNVCONTCTBL", "CDCONTREDU", "IDCONTCCUS",
                   "CDRATEIO", "IDTIPOCOME", "IDTIPOCONT"], rows)

# --- standard histories --------------------------------------------------------
hist = ["Valor ref. venda de mercadorias conf. NF", "Recebimento de duplicata",
        "Pagamento de duplicata", "Compra de mercadorias conf. NF", "Folha de pagamento do mês",
        "Encargos sociais sobre a folha", "Depósito bancário", "Transferência entre contas",
        "Pagamento de aluguel", "Conta de energia elétrica", "Conta de telefone e internet",
        "Tarifas bancárias do mês", "Juros sobre empréstimo", "Rendimento de aplicação financeira",
        "Depreciação do mês", "Comissões sobre vendas", "Frete sobre vendas",
        "Honorários contábeis do mês", "Adiantamento a fornecedor", "Integralização de capital"]
write("HISTPADR", ["CDHISTPADR", "DSHISTPADR"], [[f"{i+1:04d}", h] for i, h in enumerate(hist)])

# --- branches, cost centres and their links -----------------------------------
write("FILIAL", ["CDFILIAL", "NMFILIAL", "CDEMPRESA"], [
    ["0001", "Matriz São Paulo", "01"],
    ["0002", "Filial Campinas", "01"],
    ["0003", "Filial Belo Horizonte", "02"],
])
write("CENTCUST", ["CDCENTCUST", "NMCENTCUST"], [
    ["0001", "Administração"], ["0002", "Financeiro"], ["0003", "Comercial"],
    ["0004", "Logística"], ["0005", "Produção"], ["0006", "Recursos Humanos"],
    ["0007", "Tecnologia da Informação"], ["0008", "Marketing"],
])
links = {"0001": ["0001", "0002", "0003", "0006", "0007", "0008"],
         "0002": ["0001", "0003", "0004", "0005"],
         "0003": ["0001", "0002", "0003"]}
write("CENTCUSTFIL", ["CDCENTCUST", "CDFILIAL"],
      [[c, f] for f, cs in links.items() for c in cs])

# --- clients, suppliers, banks --------------------------------------------------
def cnpj(base):
    d = [int(x) for x in base]
    for weights in ([5,4,3,2,9,8,7,6,5,4,3,2], [6,5,4,3,2,9,8,7,6,5,4,3,2]):
        s = sum(a*b for a, b in zip(d, weights)) % 11
        d.append(0 if s < 2 else 11 - s)
    t = "".join(map(str, d))
    return f"{t[:2]}.{t[2:5]}.{t[5:8]}/{t[8:12]}-{t[12:]}"
def cpf(base):
    d = [int(x) for x in base]
    for n in (10, 11):
        s = sum(a*b for a, b in zip(d, range(n, 1, -1))) % 11
        d.append(0 if s < 2 else 11 - s)
    t = "".join(map(str, d))
    return f"{t[:3]}.{t[3:6]}.{t[6:9]}-{t[9:]}"

clients = [
    ("000001", "J", cnpj("112223330001"), "Supermercado Bom Preço Ltda."),
    ("000002", "J", cnpj("223334440001"), "Mercearia São Jorge Ltda. ME"),
    ("000003", "J", cnpj("334445550001"), "Padaria e Confeitaria Pão Dourado Ltda."),
    ("000004", "J", cnpj("445556660001"), "Restaurante Sabor Mineiro Eireli"),
    ("000005", "F", cpf("123456789"), "Maria Aparecida dos Santos"),
    ("000006", "F", cpf("987654321"), "José Carlos de Oliveira"),
    ("000007", "J", cnpj("556667770001"), "Hotel Pousada das Águas Ltda."),
    ("000008", "J", cnpj("667778880002"), "Distribuidora Vale do Paraíba S.A."),
]
write("CLIENTE", ["CDCLIENTE", "IDTPIJURCLIE", "NRINSJURCLIE", "NMRAZSOCCLIE"], [list(c) for c in clients])
suppliers = [
    ("000101", "J", cnpj("778889990001"), "Laticínios Serra da Canastra Ltda."),
    ("000102", "J", cnpj("889990000001"), "Moinho Paulista Farinhas S.A."),
    ("000103", "J", cnpj("990001110001"), "Frigorífico Campo Verde Ltda."),
    ("000104", "J", cnpj("101112130001"), "Embalagens Rio Claro Ltda."),
    ("000105", "J", cnpj("121314150001"), "Transportadora Rápido Sul Ltda."),
    ("000106", "J", cnpj("131415160001"), "Imobiliária Jardim Europa Ltda."),
    ("000107", "F", cpf("111444777"), "Ana Paula Ferreira Contabilidade"),
    ("000108", "J", cnpj("141516170001"), "Companhia Energética Paulista S.A."),
]
write("FORNECEDOR", ["CDFORNECED", "IDTPIJURFORN", "NRINSJURFORN", "NMRAZSOCFORN"], [list(s) for s in suppliers])
write("BANCO", ["CDBANCO", "NMBANCO"], [
    ["010", "Banco Nacional do Comércio"], ["104", "Caixa Federal de Poupança"],
    ["237", "Banco Paulista de Crédito"], ["341", "Banco Mineiro do Oeste"],
    ["756", "Cooperativa de Crédito Sicoop"],
])
write("CONTCORR", ["CDBANCO", "CDAGENCIA", "CDCONTCORR", "DSCONTCORR", "CDREDUCONT"], [
    ["010", "1234", "56789-0", "Movimento Matriz", "001"],
    ["104", "0451", "00012345", "Poupança Reserva", "002"],
    ["237", "3300", "112233-4", "Movimento Campinas", "003"],
    ["341", "0877", "44556-7", "Cobrança", "004"],
    ["756", "4021", "9988-1", "Conta Cooperativa", "005"],
])

# --- company parameters -----------------------------------------------------------
write("CONTOPECTBL", ["CDEMPRESA", "DTINICLANC", "DTFINALANC", "IDCONTCOME", "IDCONTGERE",
                      "DTINICCONT", "DTFINACONT"], [
    ["01", "2026-01-01", "2026-12-31", "S", "S", "2026-01-01", "2026-12-31"],
    ["02", "2026-01-01", "2026-12-31", "N", "N", "2026-01-01", "2026-12-31"],
])

# --- batches --------------------------------------------------------------------------
headers, lines, shares, released = [], [], [], []

def batch(co, cd, status, start, end, obs, mov, entries, errors=0, informed=None):
    """entries: list of (date, doc, [(account, hist, value, kind, code, text, shares)], type)"""
    cr = db = D("0")
    for n, (date, doc, parts, *rest) in enumerate(entries, 1):
        tplanc = rest[0] if rest else "M"
        fcont = rest[1] if len(rest) > 1 else ""
        nr = f"{n:06d}"
        for s, (acc, h, val, kind, code, text, rat) in enumerate(parts, 1):
            val = D(val)
            if val > 0: cr += val
            else: db += val
            seq = f"{s:05d}"
            lines.append([co, cd, nr, seq, date, h, doc, text, val, acc, kind, code, tplanc, fcont])
            for fil, cc, v in rat:
                shares.append([co, cd, nr, seq, fil, cc, D(v), date[:8] + "01"])
    # A released batch is loaded checked and then released by the loader.
    if status == "L":
        released.append(f"{co}/{cd}")
        status = "C"
    headers.append([co, cd, status, errors, start, end, obs, cr, db,
                    informed if informed is not None else cr, mov])

L = lambda acc, h, val, text, kind="", code="", rat=(): (acc, h, val, kind, code, text, list(rat))

# 01/0001: payroll, every apportionment matching its line.
batch("01", "0001", "D", "2026-01-01", "2026-01-31", "Folha de pagamento janeiro/2026", "05", [
    ("2026-01-30", "FOLHA-0126", [
        L("4.2.01.001.0001", "0005", "-48500.00", "Salários de janeiro/2026",
          rat=[("0001", "0001", "-12000.00"), ("0001", "0003", "-18500.00"),
               ("0002", "0004", "-9500.00"), ("0002", "0005", "-8500.00")]),
        L("2.1.02.001.0001", "0005", "48500.00", "Salários de janeiro/2026 a pagar"),
    ]),
    ("2026-01-30", "FOLHA-0126", [
        L("4.2.01.001.0002", "0006", "-13580.00", "INSS patronal janeiro/2026",
          rat=[("0001", "0001", "-6790.00"), ("0002", "0004", "-6790.00")]),
        L("2.1.02.001.0002", "0006", "9700.00", "INSS a recolher janeiro/2026"),
        L("2.1.02.001.0003", "0006", "3880.00", "FGTS a recolher janeiro/2026"),
    ]),
    ("2026-01-31", "VT-0126", [
        L("4.2.01.001.0003", "0005", "-2340.50", "Vale-transporte janeiro/2026",
          rat=[("0001", "0006", "-2340.50")]),
        L("1.1.01.002.0001", "0003", "2340.50", "Pagamento vale-transporte", "B", "001"),
    ]),
])

# 01/0002: purchases, with the commercial-code findings.
batch("01", "0002", "D", "2026-02-01", "2026-02-28", "Compras de mercadorias fevereiro/2026", "00", [
    ("2026-02-03", "NF 4512", [
        L("1.1.03.001.0001", "0004", "-15230.75", "Compra de queijos e laticínios NF 4512"),
        L("2.1.01.001.0001", "0004", "15230.75", "Laticínios Serra da Canastra NF 4512", "F", "000101"),
    ]),
    ("2026-02-10", "NF 88120", [
        L("1.1.03.001.0001", "0004", "-8900.00", "Compra de farinha de trigo NF 88120"),
        L("2.1.01.001.0001", "0004", "8900.00", "Moinho Paulista NF 88120", "F", "000102"),
    ]),
    # supplier not registered
    ("2026-02-14", "NF 3301", [
        L("1.1.03.001.0002", "0004", "-1275.40", "Compra de embalagens NF 3301"),
        L("2.1.01.001.0001", "0004", "1275.40", "Fornecedor sem cadastro NF 3301", "F", "000999"),
    ]),
    # commercial account without a commercial code
    ("2026-02-18", "NF 7710", [
        L("1.1.03.001.0001", "0004", "-4410.00", "Compra de carnes NF 7710"),
        L("2.1.01.001.0001", "0004", "4410.00", "Frigorífico Campo Verde NF 7710"),
    ]),
    # commercial code without its kind, and a code on an account that takes none
    ("2026-02-20", "REC 0220", [
        L("1.1.04.001.0001", "0004", "-620.00", "ICMS sobre compras", "", "000103"),
        L("1.1.01.001.0001", "0003", "620.00", "Acerto de caixa", "C", "000001"),
    ]),
])

# 01/0003: sales and receipts with unknown client and bank codes, an unbalanced entry and a
# date outside the batch period.
batch("01", "0003", "D", "2026-03-01", "2026-03-31", "Vendas e recebimentos março/2026", "01", [
    ("2026-03-02", "NF 10231", [
        L("1.1.02.001.0001", "0001", "-12450.00", "Supermercado Bom Preço NF 10231", "C", "000001"),
        L("3.1.01.001.0001", "0001", "12450.00", "Venda de mercadorias NF 10231",
          rat=[("0001", "0003", "12450.00")]),
    ]),
    ("2026-03-05", "NF 10232", [
        L("1.1.02.001.0001", "0001", "-3870.90", "Cliente sem cadastro NF 10232", "C", "009999"),
        L("3.1.01.001.0001", "0001", "3870.90", "Venda de mercadorias NF 10232",
          rat=[("0002", "0003", "3870.90")]),
    ]),
    ("2026-03-12", "DEP 0312", [
        L("1.1.01.002.0003", "0007", "-5000.00", "Depósito em conta sem cadastro", "B", "099"),
        L("1.1.01.001.0001", "0007", "5000.00", "Saída de caixa para depósito"),
    ]),
    # debit and credit differ by 10.00
    ("2026-03-15", "DUP 5567", [
        L("1.1.01.002.0001", "0002", "-2210.00", "Recebimento duplicata 5567", "B", "001"),
        L("1.1.02.001.0001", "0002", "2200.00", "Baixa duplicata 5567", "C", "000002"),
    ]),
    # dated after the batch period
    ("2026-04-02", "NF 10240", [
        L("1.1.02.001.0001", "0001", "-980.00", "Mercearia São Jorge NF 10240", "C", "000002"),
        L("3.1.01.001.0001", "0001", "980.00", "Venda de mercadorias NF 10240",
          rat=[("0001", "0003", "980.00")]),
    ]),
])

# 01/0004: checked without findings, ready to be released.
batch("01", "0004", "C", "2026-04-01", "2026-04-30", "Despesas administrativas abril/2026", "06", [
    ("2026-04-05", "REC 0405", [
        L("4.2.02.001.0001", "0009", "-6500.00", "Aluguel da matriz abril/2026", "F", "000106",
          rat=[("0001", "0001", "-6500.00")]),
        L("1.1.01.002.0001", "0003", "6500.00", "Pagamento aluguel abril/2026", "B", "001"),
    ]),
    ("2026-04-10", "FAT 778812", [
        L("4.2.02.001.0002", "0010", "-1843.27", "Energia elétrica abril/2026"),
        L("2.1.01.001.0002", "0010", "1843.27", "Companhia Energética NF 778812", "F", "000108"),
    ]),
    ("2026-04-20", "NFS 230", [
        L("4.2.02.001.0005", "0018", "-2800.00", "Honorários contábeis abril/2026", "F", "000107",
          rat=[("0001", "0002", "-1400.00"), ("0002", "0001", "-1400.00")]),
        L("2.1.01.001.0002", "0018", "2800.00", "Ana Paula Ferreira NFS 230", "F", "000107"),
    ]),
])

# 01/0005: checked with findings on the apportionment.
batch("01", "0005", "C", "2026-05-01", "2026-05-31", "Rateio de despesas maio/2026", "05", [
    # managerial account without apportionment
    ("2026-05-06", "NF 5120", [
        L("4.2.02.001.0004", "0004", "-735.60", "Material de escritório NF 5120"),
        L("1.1.01.001.0001", "0003", "735.60", "Pagamento em dinheiro NF 5120"),
    ]),
    # shares add up to less than the line
    ("2026-05-12", "NF 8891", [
        L("4.2.03.001.0001", "0004", "-4200.00", "Campanha de propaganda maio/2026",
          rat=[("0001", "0008", "-2000.00"), ("0002", "0003", "-1500.00")]),
        L("2.1.01.001.0002", "0004", "4200.00", "Agência de propaganda NF 8891", "F", "000105"),
    ]),
    # branch of the other company, and a cost centre not linked to its branch
    ("2026-05-20", "FOLHA-0526", [
        L("4.2.01.001.0004", "0005", "-3150.00", "Vale-refeição maio/2026",
          rat=[("0003", "0001", "-1050.00"), ("0001", "0005", "-2100.00")]),
        L("2.1.02.001.0001", "0005", "3150.00", "Vale-refeição a pagar maio/2026"),
    ]),
], errors=4)

# 01/0006: released.
batch("01", "0006", "L", "2026-01-01", "2026-01-31", "Depreciação janeiro/2026", "05", [
    ("2026-01-31", "DEPR-0126", [
        L("4.2.05.001.0001", "0015", "-1250.00", "Depreciação de máquinas janeiro/2026",
          rat=[("0002", "0005", "-1250.00")]),
        L("1.2.01.002.0001", "0015", "1250.00", "Depreciação acumulada de máquinas"),
    ], "M", "F"),
    ("2026-01-31", "DEPR-0126", [
        L("4.2.05.001.0002", "0015", "-880.00", "Depreciação de veículos janeiro/2026",
          rat=[("0002", "0004", "-880.00")]),
        L("1.2.01.002.0002", "0015", "880.00", "Depreciação acumulada de veículos"),
    ], "M", "P"),
])

# 01/0007: open and empty, for keying new entries.
batch("01", "0007", "D", "2026-06-01", "2026-06-30", "Lançamentos diversos junho/2026", "05", [])

# 01/0008: a month of daily sales, for the overview's filters and orderings.
sales = []
cli = ["000001", "000002", "000003", "000004", "000007", "000008"]
for day in range(1, 31):
    v = D(1000 + (day * 7919) % 9000) + D(day % 100) / 100
    c = cli[day % len(cli)]
    date = f"2026-06-{day:02d}"
    fil = "0001" if day % 2 else "0002"
    sales.append((date, f"NF {11000 + day}", [
        L("1.1.02.001.0001", "0001", str(-v), f"Venda a prazo NF {11000 + day}", "C", c),
        L("3.1.01.001.0001", "0001", str(v), f"Venda de mercadorias NF {11000 + day}",
          rat=[(fil, "0003", str(v))]),
    ], "I" if day % 3 == 0 else "M"))
    if day % 5 == 0:
        sales.append((date, f"DEP {day:02d}06", [
            L("1.1.01.002.0001", "0007", str(-v), "Depósito de vendas", "B", "001"),
            L("1.1.01.001.0001", "0007", str(v), "Saída de caixa para depósito"),
        ]))
batch("01", "0008", "D", "2026-06-01", "2026-06-30", "Vendas a prazo junho/2026", "01", sales)

# Company 02 keeps neither commercial codes nor apportionments.
batch("02", "0001", "D", "2026-01-01", "2026-01-31", "Serviços prestados janeiro/2026", "07", [
    ("2026-01-15", "NFS 101", [
        L("1.1.02.001.0003", "0001", "-9800.00", "Serviços administrativos NFS 101"),
        L("3.1.01.001.0002", "0001", "9800.00", "Prestação de serviços NFS 101"),
    ]),
    ("2026-01-20", "NFS 102", [
        L("1.1.02.001.0003", "0001", "-4300.00", "Serviços administrativos NFS 102"),
        L("3.1.01.001.0002", "0001", "4100.00", "Prestação de serviços NFS 102"),
    ]),
])
batch("02", "0002", "C", "2026-02-01", "2026-02-28", "Despesas fevereiro/2026", "06", [
    ("2026-02-05", "REC 88", [
        L("4.2.02.001.0003", "0011", "-389.90", "Telefone e internet fevereiro/2026"),
        L("1.1.01.001.0001", "0011", "389.90", "Pagamento em dinheiro"),
    ]),
    ("2026-02-28", "EXT 0226", [
        L("4.2.04.001.0002", "0012", "-57.30", "Tarifas bancárias fevereiro/2026"),
        L("1.1.01.001.0002", "0012", "57.30", "Débito de tarifas"),
    ]),
])
batch("02", "0003", "L", "2026-01-01", "2026-01-31", "Integralização de capital", "05", [
    ("2026-01-02", "CONTRATO", [
        L("1.1.01.001.0001", "0020", "-50000.00", "Integralização de capital em dinheiro"),
        L("2.3.01.001.0001", "0020", "50000.00", "Capital subscrito"),
    ]),
])

write("CAPALOTE", ["CDEMPRESA", "CDLOTE", "IDLOTE", "QTERROLOTE", "DTINICLOTE", "DTFINALOTE",
                   "DSOBSELOTE", "VRTOTCRDIGI", "VRTOTDBDIGI", "VRTOTAINFO", "IDTPMOVLOTE"], headers)
write("LANCLOTE", ["CDEMPRESA", "CDLOTE", "NRLANCLOTE", "NRSEQLANLOTE", "DTLANCLOTE", "CDHISTPADR",
                   "NRDOCULOTE", "DSHISTLOTE", "VRLANCLOTE", "CDCONTCTBL", "IDLLOTCOME",
                   "CDLLOTCOME", "IDTPLANCLOTE", "IDFCONTLANCLOTE"], lines)
write("RATECCUS", ["CDEMPRESA", "CDLOTE", "NRLANCLOTE", "NRSEQLANLOTE", "CDFILIAL", "CDCENTCUST",
                   "VRRATECCUS", "DTCOMPRATECCUS"], shares)

for l in lines:
    assert l[9] in accounts and accounts[l[9]]["analytic"], l
with open(os.path.join(out, "ORDER"), "w", encoding="utf-8") as f:
    f.write("\n".join(order) + "\n")
with open(os.path.join(out, "RELEASED"), "w", encoding="utf-8") as f:
    f.write("\n".join(released) + "\n")
print(len(rows), "accounts,", len(headers), "batches,", len(lines), "lines,", len(shares), "shares")
