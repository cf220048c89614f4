-- Tables and columns the module's statements name, folded as on the embedded
-- database; declared types as Oracle's (DATE columns hold ISO text).
CREATE TABLE korva_fis__empresa (codigo_empresa NUMBER(4) PRIMARY KEY, logotipo BLOB, sif NUMBER(6), cidade VARCHAR2(60), uf VARCHAR2(2));
CREATE TABLE korva_fis__pais (id_pais NUMBER(6) PRIMARY KEY, descricao VARCHAR2(60));
CREATE TABLE korva_pcp__linha_producao (id_linha_producao NUMBER(6) PRIMARY KEY, descricao VARCHAR2(60), ativa NUMBER(1),
    codigo_empresa NUMBER(4), sif NUMBER(6), local_producao VARCHAR2(60), tipo_processo VARCHAR2(1));
CREATE TABLE korva_pcp__tabela_pcp (id_tabela_pcp NUMBER(10) PRIMARY KEY, descricao VARCHAR2(60), origem VARCHAR2(1),
    data_programacao DATE, id_linha_producao NUMBER(6), id_familia NUMBER(6));
CREATE TABLE korva_pcp__item_tabela_pcp (id_item_tabela_pcp NUMBER(10) PRIMARY KEY, id_tabela_pcp NUMBER(10), id_ordem_venda NUMBER(10),
    sequencial_produto NUMBER(10), rastreabilidade VARCHAR2(40), codigo_empresa NUMBER(4), data_abate DATE, data_producao DATE);
CREATE TABLE korva_pcp__lote_entrada (id_lote_entrada NUMBER(12) PRIMARY KEY, id_tabela_pcp NUMBER(10), id_linha_producao NUMBER(6),
    data_producao DATE, data_abate DATE, id_item_tabela_pcp NUMBER(10), quantidade NUMBER(12,3), peso NUMBER(12,3),
    id_item_lote_devolucao NUMBER(12), id_item_recepcao_produto NUMBER(12), sequencial_produto NUMBER(10),
    codigo_sif NUMBER(6), especie_movimento VARCHAR2(3), procedencia NUMBER(6));
CREATE TABLE korva_pcp__grupo (id_grupo NUMBER(6) PRIMARY KEY, id_familia NUMBER(6));
CREATE TABLE korva_pcp__familia (id_familia NUMBER(6) PRIMARY KEY, referencia_rastreabilidade NUMBER(1));
CREATE TABLE korva_pcp__quarteio (id_quarteio NUMBER(12) PRIMARY KEY, id_lote_entrada NUMBER(12), banda NUMBER(1));
CREATE TABLE korva_pcp__ordem_producao (id_ordem_producao NUMBER(10) PRIMARY KEY, id_tabela_pcp NUMBER(10), id_procedencia NUMBER(6),
    numero_certificado VARCHAR2(20), sif NUMBER(6), data DATE);
CREATE TABLE korva_pcp__procedencia (id_procedencia NUMBER(6) PRIMARY KEY, descricao VARCHAR2(60));
CREATE TABLE korva_pcp__recepcao_item_rastreado (id_recepcao_item_rastreado NUMBER(12) PRIMARY KEY, id_recepcao_produto NUMBER(12),
    sif NUMBER(6), maturacao_sanitaria NUMBER(1));
CREATE TABLE korva_pcp__familia_materia_prima (codigo_material NUMBER(10), id_familia NUMBER(6));
CREATE TABLE korva_pcp__grupo_materia_prima (sequencial_produto NUMBER(10), id_grupo NUMBER(6));
CREATE TABLE korva_pec__destino_abate (id_destino_abate NUMBER(6) PRIMARY KEY, sigla VARCHAR2(10), descricao VARCHAR2(60),
    tipo_destino VARCHAR2(1), ativo NUMBER(1), prioridade NUMBER(3), classificado_abate NUMBER(1), classificacao_rastreabilidade VARCHAR2(10));
CREATE TABLE korva_pec__parametros (codigo_empresa NUMBER(4) PRIMARY KEY, data_emissao_relatorio NUMBER(1), utiliza_desclassificacao_banda NUMBER(1));
CREATE TABLE korva_pec__pesagem_desossa (id_pesagem_desossa NUMBER(12) PRIMARY KEY, id_registro_abate NUMBER(12), id_lote_entrada NUMBER(12),
    sequencial_produto NUMBER(10), id_ordem_producao NUMBER(10), data_movimento DATE, peso NUMBER(12,3));
CREATE TABLE korva_pec__registro_abate (id_registro_abate NUMBER(12) PRIMARY KEY, id_lote_abate NUMBER(12), sequencia_abate NUMBER(6),
    data_abate DATE, procedencia_final NUMBER(6), procedencia_final_b NUMBER(6));
CREATE TABLE korva_pec__lote_abate (id_lote_abate NUMBER(12) PRIMARY KEY, id_destino_abate NUMBER(6));
CREATE TABLE korva_pec__historico_abertura_camara_item (id_registro_abate NUMBER(12), id_historico_abertura_camara NUMBER(12), banda NUMBER(1));
CREATE TABLE korva_pec__historico_abertura_camara (id_historico_abertura_camara NUMBER(12) PRIMARY KEY, maturacao NUMBER(1));
CREATE TABLE korva_ven__ordem_venda (id_ordem_venda NUMBER(10) PRIMARY KEY, id_destino_abate NUMBER(6), pais_destino NUMBER(6));
CREATE TABLE korva_ven__tipo_conservacao (id_tipo_conservacao NUMBER(6) PRIMARY KEY, descricao VARCHAR2(60));
CREATE TABLE korva_ven__produto (sequencial_produto NUMBER(10) PRIMARY KEY, codigo_produto VARCHAR2(20), descricao VARCHAR2(80),
    id_tipo_conservacao NUMBER(6), id_grupo NUMBER(6), codigo_material NUMBER(10));
CREATE TABLE korva_ven__recepcao_produto (id_recepcao_produto NUMBER(12) PRIMARY KEY, id_destino_abate NUMBER(6));
CREATE TABLE korva_ven__item_recepcao_produto (id_item_recepcao_produto NUMBER(12) PRIMARY KEY, id_recepcao_item_rastreado NUMBER(12), sif NUMBER(6));
CREATE TABLE korva_mat__material (codigo_material NUMBER(10) PRIMARY KEY);
CREATE VIEW korva__empresas_permitidas AS SELECT codigo_empresa FROM korva_fis__empresa;
CREATE INDEX ix_lote_entrada_tabela ON korva_pcp__lote_entrada (id_tabela_pcp);
CREATE INDEX ix_lote_entrada_producao ON korva_pcp__lote_entrada (data_producao);
CREATE INDEX ix_produto_codigo ON korva_ven__produto (codigo_produto);
CREATE TEMP TABLE korva__clausula_in (chave INTEGER, numero NUMBER, data DATE, caracter VARCHAR2(100));
