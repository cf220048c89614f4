-- Enterprise schema of the embedded database.
-- Oracle schemas are folded into the table name (KORVA_PCP.TABELA_PCP ->
-- korva_pcp__tabela_pcp). Declared types are Oracle's so the driver can report
-- the source type of every column. DATE columns hold 'YYYY-MM-DD HH:MM:SS'.
-- Text columns never hold '' (Oracle stores NULL for it).
-- Secondary indexes live in indexes.sql: the loaders create them after the bulk insert.
-- A NUMBER key is no alias of the rowid: a rowid table would keep the key in an
-- index of its own and every lookup by key would search two trees. Tables that
-- statements reach by their key are therefore kept in key order (WITHOUT ROWID),
-- which is storage only; a file made before reads the same.

-- ---------------------------------------------------------------- server side
-- Accounts and roles (the server's dictionary). Passwords are stored only as
-- salted PBKDF2-HMAC-SHA256 hashes.
CREATE TABLE sys__users (
    username        VARCHAR2(30)  NOT NULL PRIMARY KEY,
    password_salt   BLOB          NOT NULL,
    password_hash   BLOB          NOT NULL,
    iterations      NUMBER(8)     NOT NULL,
    account_status  VARCHAR2(16)  DEFAULT 'OPEN' NOT NULL,
    created         DATE          NOT NULL
);

CREATE TABLE sys__roles (
    role            VARCHAR2(30)  NOT NULL PRIMARY KEY,
    password_salt   BLOB,
    password_hash   BLOB,
    iterations      NUMBER(8)
);

CREATE TABLE sys__role_privs (
    grantee         VARCHAR2(30)  NOT NULL REFERENCES sys__users(username),
    granted_role    VARCHAR2(30)  NOT NULL REFERENCES sys__roles(role),
    PRIMARY KEY (grantee, granted_role)
);

-- ---------------------------------------------------------------- KORVA_FIS
-- A rowid table: the logo makes its rows too large for a key-ordered tree.
CREATE TABLE korva_fis__empresa (
    codigo_empresa  NUMBER(5)     NOT NULL PRIMARY KEY,
    razao_social    VARCHAR2(80)  NOT NULL,
    nome_fantasia   VARCHAR2(40),
    cnpj            VARCHAR2(18),
    sif             VARCHAR2(10),
    cidade          VARCHAR2(40),
    uf              VARCHAR2(2),
    logotipo        BLOB
);

CREATE TABLE korva_fis__pais (
    id_pais         NUMBER(5)     NOT NULL PRIMARY KEY,
    sigla           VARCHAR2(3),
    descricao       VARCHAR2(60)  NOT NULL
) WITHOUT ROWID;

-- ---------------------------------------------------------------- KORVA
-- Companies each database user may work with.
CREATE TABLE korva__usuario_empresa (
    usuario         VARCHAR2(30)  NOT NULL REFERENCES sys__users(username),
    codigo_empresa  NUMBER(5)     NOT NULL REFERENCES korva_fis__empresa(codigo_empresa),
    PRIMARY KEY (usuario, codigo_empresa)
) WITHOUT ROWID;

CREATE VIEW korva__empresas_permitidas AS
SELECT e.codigo_empresa, e.razao_social
  FROM korva_fis__empresa e
  JOIN korva__usuario_empresa ue ON ue.codigo_empresa = e.codigo_empresa
 WHERE ue.usuario = korva__usuario_sessao();

-- KORVA.CLAUSULA_IN is created by the server for every session as a TEMP
-- table (korva__clausula_in), so sessions never see each other's lists.

-- ---------------------------------------------------------------- KORVA_MAT
CREATE TABLE korva_mat__material (
    codigo_material NUMBER(10)    NOT NULL PRIMARY KEY,
    descricao       VARCHAR2(60)  NOT NULL,
    unidade         VARCHAR2(3)
) WITHOUT ROWID;

-- ---------------------------------------------------------------- KORVA_PCP (families)
CREATE TABLE korva_pcp__familia (
    id_familia                  NUMBER(6)    NOT NULL PRIMARY KEY,
    descricao                   VARCHAR2(60) NOT NULL,
    -- piece type: 1 Traseiro, 2 Ponta de Agulha, 3 Dianteiro
    referencia_rastreabilidade  NUMBER(1)    CHECK (referencia_rastreabilidade IN (1, 2, 3))
) WITHOUT ROWID;

CREATE TABLE korva_pcp__grupo (
    id_grupo        NUMBER(6)     NOT NULL PRIMARY KEY,
    id_familia      NUMBER(6)     NOT NULL REFERENCES korva_pcp__familia(id_familia),
    descricao       VARCHAR2(60)  NOT NULL
) WITHOUT ROWID;

-- ---------------------------------------------------------------- KORVA_VEN (products)
CREATE TABLE korva_ven__tipo_conservacao (
    id_tipo_conservacao NUMBER(5)    NOT NULL PRIMARY KEY,
    descricao           VARCHAR2(40) NOT NULL
) WITHOUT ROWID;

CREATE TABLE korva_ven__produto (
    sequencial_produto  NUMBER(10)   NOT NULL PRIMARY KEY,
    codigo_produto      VARCHAR2(20) NOT NULL,
    descricao           VARCHAR2(80) NOT NULL,
    id_tipo_conservacao NUMBER(5)    REFERENCES korva_ven__tipo_conservacao(id_tipo_conservacao),
    id_grupo            NUMBER(6)    REFERENCES korva_pcp__grupo(id_grupo),
    codigo_material     NUMBER(10)   REFERENCES korva_mat__material(codigo_material),
    unidade             VARCHAR2(3),
    ativo               NUMBER(1)    DEFAULT 1 NOT NULL
) WITHOUT ROWID;

CREATE TABLE korva_pcp__familia_materia_prima (
    codigo_material NUMBER(10)    NOT NULL REFERENCES korva_mat__material(codigo_material),
    id_familia      NUMBER(6)     NOT NULL REFERENCES korva_pcp__familia(id_familia),
    PRIMARY KEY (codigo_material, id_familia)
) WITHOUT ROWID;

CREATE TABLE korva_pcp__grupo_materia_prima (
    sequencial_produto NUMBER(10) NOT NULL REFERENCES korva_ven__produto(sequencial_produto),
    id_grupo           NUMBER(6)  NOT NULL REFERENCES korva_pcp__grupo(id_grupo),
    PRIMARY KEY (sequencial_produto, id_grupo)
) WITHOUT ROWID;

-- ---------------------------------------------------------------- KORVA_PEC (qualifications, parameters)
CREATE TABLE korva_pec__destino_abate (
    id_destino_abate              NUMBER(6)    NOT NULL PRIMARY KEY,
    sigla                         VARCHAR2(10) NOT NULL,
    descricao                     VARCHAR2(60) NOT NULL,
    prioridade                    NUMBER(3),
    tipo_destino                  VARCHAR2(1),
    ativo                         NUMBER(1)    DEFAULT 1 NOT NULL,
    classificado_abate            NUMBER(1),
    classificacao_rastreabilidade VARCHAR2(10)
) WITHOUT ROWID;

-- One row per company. No DESCRICAO or ID_PROCEDENCIA here: a statement joins
-- this table and KORVA_PCP.PROCEDENCIA under one alias.
CREATE TABLE korva_pec__parametros (
    codigo_empresa                 NUMBER(5) NOT NULL PRIMARY KEY REFERENCES korva_fis__empresa(codigo_empresa),
    data_emissao_relatorio         NUMBER(1) DEFAULT 0,
    utiliza_desclassificacao_banda NUMBER(1) DEFAULT 0
) WITHOUT ROWID;

-- ---------------------------------------------------------------- KORVA_PCP (plant)
-- No CODIGO_EMPRESA or UTILIZA_DESCLASSIFICACAO_BANDA here (see PARAMETROS).
CREATE TABLE korva_pcp__procedencia (
    id_procedencia  NUMBER(6)     NOT NULL PRIMARY KEY,
    descricao       VARCHAR2(60)  NOT NULL
) WITHOUT ROWID;

CREATE TABLE korva_pcp__linha_producao (
    id_linha_producao NUMBER(6)    NOT NULL PRIMARY KEY,
    codigo_empresa    NUMBER(5)    NOT NULL REFERENCES korva_fis__empresa(codigo_empresa),
    descricao         VARCHAR2(60) NOT NULL,
    -- D deboning (desossa), M slaughter (abate)
    tipo_processo     VARCHAR2(1)  NOT NULL CHECK (tipo_processo IN ('D', 'M')),
    sif               VARCHAR2(10),
    local_producao    VARCHAR2(60),
    ativa             NUMBER(1)    DEFAULT 1 NOT NULL
) WITHOUT ROWID;

-- ---------------------------------------------------------------- KORVA_VEN (sales)
CREATE TABLE korva_ven__ordem_venda (
    id_ordem_venda   NUMBER(10)   NOT NULL PRIMARY KEY,
    codigo_empresa   NUMBER(5)    NOT NULL REFERENCES korva_fis__empresa(codigo_empresa),
    data_emissao     DATE         NOT NULL,
    cliente          VARCHAR2(80),
    id_destino_abate NUMBER(6)    REFERENCES korva_pec__destino_abate(id_destino_abate),
    pais_destino     NUMBER(5)    REFERENCES korva_fis__pais(id_pais)
) WITHOUT ROWID;

-- ---------------------------------------------------------------- KORVA_PCP (production plan: the OP)
CREATE TABLE korva_pcp__tabela_pcp (
    id_tabela_pcp     NUMBER(10)   NOT NULL PRIMARY KEY,
    codigo_empresa    NUMBER(5)    NOT NULL REFERENCES korva_fis__empresa(codigo_empresa),
    id_linha_producao NUMBER(6)    NOT NULL REFERENCES korva_pcp__linha_producao(id_linha_producao),
    id_familia        NUMBER(6)    REFERENCES korva_pcp__familia(id_familia),
    descricao         VARCHAR2(80),
    -- P planned
    origem            VARCHAR2(1)  DEFAULT 'P' NOT NULL,
    data_programacao  DATE         NOT NULL
) WITHOUT ROWID;

CREATE TABLE korva_pcp__item_tabela_pcp (
    id_item_tabela_pcp NUMBER(12)  NOT NULL PRIMARY KEY,
    id_tabela_pcp      NUMBER(10)  NOT NULL REFERENCES korva_pcp__tabela_pcp(id_tabela_pcp),
    codigo_empresa     NUMBER(5)   NOT NULL REFERENCES korva_fis__empresa(codigo_empresa),
    sequencial_produto NUMBER(10)  NOT NULL REFERENCES korva_ven__produto(sequencial_produto),
    id_ordem_venda     NUMBER(10)  REFERENCES korva_ven__ordem_venda(id_ordem_venda),
    data_producao      DATE        NOT NULL,
    data_abate         DATE,
    -- code printed on the label when it differs from the computed one
    rastreabilidade    VARCHAR2(30),
    quantidade_planejada NUMBER(12,3)
) WITHOUT ROWID;

-- ---------------------------------------------------------------- KORVA_PEC (slaughter)
CREATE TABLE korva_pec__lote_abate (
    id_lote_abate    NUMBER(10)   NOT NULL PRIMARY KEY,
    codigo_empresa   NUMBER(5)    NOT NULL REFERENCES korva_fis__empresa(codigo_empresa),
    data_abate       DATE         NOT NULL,
    id_destino_abate NUMBER(6)    REFERENCES korva_pec__destino_abate(id_destino_abate),
    numero_lote      VARCHAR2(20)
) WITHOUT ROWID;

CREATE TABLE korva_pec__registro_abate (
    id_registro_abate   NUMBER(12)  NOT NULL PRIMARY KEY,
    id_lote_abate       NUMBER(10)  REFERENCES korva_pec__lote_abate(id_lote_abate),
    sequencia_abate     NUMBER(6)   NOT NULL,
    data_abate          DATE        NOT NULL,
    -- final qualification of side A (PROCEDENCIA_FINAL) and side B
    procedencia_final   NUMBER(6)   REFERENCES korva_pec__destino_abate(id_destino_abate),
    procedencia_final_b NUMBER(6)   REFERENCES korva_pec__destino_abate(id_destino_abate),
    peso_carcaca        NUMBER(10,3)
) WITHOUT ROWID;

CREATE TABLE korva_pec__historico_abertura_camara (
    id_historico_abertura_camara NUMBER(10)  NOT NULL PRIMARY KEY,
    camara                       VARCHAR2(10),
    data_abertura                DATE        NOT NULL,
    maturacao                    NUMBER(1)
) WITHOUT ROWID;

CREATE TABLE korva_pec__historico_abertura_camara_item (
    id_historico_abertura_camara_item NUMBER(12) NOT NULL PRIMARY KEY,
    id_historico_abertura_camara      NUMBER(10) NOT NULL REFERENCES korva_pec__historico_abertura_camara(id_historico_abertura_camara),
    id_registro_abate                 NUMBER(12) NOT NULL REFERENCES korva_pec__registro_abate(id_registro_abate),
    banda                             NUMBER(1)  NOT NULL
) WITHOUT ROWID;

-- ---------------------------------------------------------------- receptions of traced product
CREATE TABLE korva_ven__recepcao_produto (
    id_recepcao_produto NUMBER(10)   NOT NULL PRIMARY KEY,
    codigo_empresa      NUMBER(5)    NOT NULL REFERENCES korva_fis__empresa(codigo_empresa),
    data_recepcao       DATE         NOT NULL,
    id_destino_abate    NUMBER(6)    REFERENCES korva_pec__destino_abate(id_destino_abate),
    nota_fiscal         VARCHAR2(20)
) WITHOUT ROWID;

CREATE TABLE korva_pcp__recepcao_item_rastreado (
    id_recepcao_item_rastreado NUMBER(10)   NOT NULL PRIMARY KEY,
    id_recepcao_produto        NUMBER(10)   NOT NULL REFERENCES korva_ven__recepcao_produto(id_recepcao_produto),
    sif                        VARCHAR2(10),
    maturacao_sanitaria        NUMBER(1)
) WITHOUT ROWID;

CREATE TABLE korva_ven__item_recepcao_produto (
    id_item_recepcao_produto   NUMBER(12)   NOT NULL PRIMARY KEY,
    id_recepcao_produto        NUMBER(10)   NOT NULL REFERENCES korva_ven__recepcao_produto(id_recepcao_produto),
    id_recepcao_item_rastreado NUMBER(10)   REFERENCES korva_pcp__recepcao_item_rastreado(id_recepcao_item_rastreado),
    sequencial_produto         NUMBER(10)   REFERENCES korva_ven__produto(sequencial_produto),
    sif                        VARCHAR2(10),
    quantidade                 NUMBER(12,3),
    peso                       NUMBER(12,3)
) WITHOUT ROWID;

-- ---------------------------------------------------------------- lots
-- Production lots of an OP item and entry lots (quarters from the slaughter
-- or received product) share this table.
CREATE TABLE korva_pcp__lote_entrada (
    id_lote_entrada          NUMBER(12)   NOT NULL PRIMARY KEY,
    codigo_empresa           NUMBER(5)    NOT NULL REFERENCES korva_fis__empresa(codigo_empresa),
    id_linha_producao        NUMBER(6)    REFERENCES korva_pcp__linha_producao(id_linha_producao),
    id_tabela_pcp            NUMBER(10)   REFERENCES korva_pcp__tabela_pcp(id_tabela_pcp),
    id_item_tabela_pcp       NUMBER(12)   REFERENCES korva_pcp__item_tabela_pcp(id_item_tabela_pcp),
    sequencial_produto       NUMBER(10)   NOT NULL REFERENCES korva_ven__produto(sequencial_produto),
    data_producao            DATE         NOT NULL,
    data_abate               DATE,
    quantidade               NUMBER(12,3),
    peso                     NUMBER(12,3),
    -- PRO production, ENT entry, DEV return
    especie_movimento        VARCHAR2(3)  NOT NULL,
    codigo_sif               VARCHAR2(10),
    -- qualification given to the lot itself
    procedencia              NUMBER(6)    REFERENCES korva_pec__destino_abate(id_destino_abate),
    id_item_lote_devolucao   NUMBER(12),
    id_item_recepcao_produto NUMBER(12)   REFERENCES korva_ven__item_recepcao_produto(id_item_recepcao_produto)
) WITHOUT ROWID;

CREATE TABLE korva_pcp__quarteio (
    id_quarteio       NUMBER(12)  NOT NULL PRIMARY KEY,
    id_lote_entrada   NUMBER(12)  NOT NULL REFERENCES korva_pcp__lote_entrada(id_lote_entrada),
    banda             NUMBER(1)   NOT NULL,
    data_quarteio     DATE        NOT NULL
) WITHOUT ROWID;

-- ---------------------------------------------------------------- deboning
CREATE TABLE korva_pcp__ordem_producao (
    id_ordem_producao  NUMBER(12)   NOT NULL PRIMARY KEY,
    id_tabela_pcp      NUMBER(10)   NOT NULL REFERENCES korva_pcp__tabela_pcp(id_tabela_pcp),
    id_procedencia     NUMBER(6)    REFERENCES korva_pcp__procedencia(id_procedencia),
    data               DATE         NOT NULL,
    numero_certificado VARCHAR2(20),
    sif                VARCHAR2(10)
) WITHOUT ROWID;

-- One piece weighed into a production order. A rowid table: it is read
-- through its index by order, never by its own key, and a rowid lookup from
-- that index is cheaper than one into a key-ordered tree (measured).
CREATE TABLE korva_pec__pesagem_desossa (
    id_pesagem_desossa NUMBER(14)   NOT NULL PRIMARY KEY,
    id_ordem_producao  NUMBER(12)   NOT NULL REFERENCES korva_pcp__ordem_producao(id_ordem_producao),
    id_lote_entrada    NUMBER(12)   NOT NULL REFERENCES korva_pcp__lote_entrada(id_lote_entrada),
    sequencial_produto NUMBER(10)   NOT NULL REFERENCES korva_ven__produto(sequencial_produto),
    id_registro_abate  NUMBER(12)   REFERENCES korva_pec__registro_abate(id_registro_abate),
    data_movimento     DATE         NOT NULL,
    peso               NUMBER(10,3)
);
