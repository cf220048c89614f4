-- Secondary indexes, created after the bulk insert (one sort per index instead
-- of a tree update per row). They follow the access paths of the plant's
-- screens and reports: lots by OP and date, weighings by production order,
-- slaughter records by lot, items by OP.
CREATE UNIQUE INDEX korva_ven__produto_codigo ON korva_ven__produto (codigo_produto);
CREATE INDEX korva_ven__produto_grupo ON korva_ven__produto (id_grupo);
CREATE INDEX korva_ven__produto_material ON korva_ven__produto (codigo_material);
CREATE INDEX korva_pcp__grupo_familia ON korva_pcp__grupo (id_familia);
CREATE INDEX korva_pec__destino_abate_sigla ON korva_pec__destino_abate (sigla);
CREATE INDEX korva_pcp__linha_producao_empresa ON korva_pcp__linha_producao (codigo_empresa, ativa);
CREATE INDEX korva_ven__ordem_venda_destino ON korva_ven__ordem_venda (id_destino_abate);
CREATE INDEX korva_pcp__tabela_pcp_linha ON korva_pcp__tabela_pcp (id_linha_producao, data_programacao);
CREATE INDEX korva_pcp__tabela_pcp_programacao ON korva_pcp__tabela_pcp (data_programacao);
CREATE INDEX korva_pcp__item_tabela_pcp_op ON korva_pcp__item_tabela_pcp (id_tabela_pcp);
CREATE INDEX korva_pcp__item_tabela_pcp_venda ON korva_pcp__item_tabela_pcp (id_ordem_venda);
CREATE INDEX korva_pcp__item_tabela_pcp_produto ON korva_pcp__item_tabela_pcp (sequencial_produto);
CREATE INDEX korva_pec__registro_abate_lote ON korva_pec__registro_abate (id_lote_abate);
CREATE INDEX korva_pec__registro_abate_data ON korva_pec__registro_abate (data_abate);
CREATE INDEX korva_pec__historico_abertura_camara_item_registro ON korva_pec__historico_abertura_camara_item (id_registro_abate, banda);
CREATE INDEX korva_pcp__recepcao_item_rastreado_recepcao ON korva_pcp__recepcao_item_rastreado (id_recepcao_produto);
CREATE INDEX korva_ven__recepcao_produto_destino ON korva_ven__recepcao_produto (id_destino_abate);
CREATE INDEX korva_ven__item_recepcao_produto_recepcao ON korva_ven__item_recepcao_produto (id_recepcao_produto);
CREATE INDEX korva_ven__item_recepcao_produto_rastreado ON korva_ven__item_recepcao_produto (id_recepcao_item_rastreado);
-- The OP's lots of one day with every column the entry queries' check reads
-- (the check runs for every OP of the report): no row lookups.
CREATE INDEX korva_pcp__lote_entrada_op ON korva_pcp__lote_entrada (id_tabela_pcp, data_producao, especie_movimento,
    id_linha_producao, sequencial_produto, id_item_tabela_pcp, data_abate);
-- The production of each OP item as the synthesis sums it, read from the
-- index alone (otherwise the planner builds a temporary index per run).
CREATE INDEX korva_pcp__lote_entrada_op_item ON korva_pcp__lote_entrada (id_tabela_pcp, id_item_tabela_pcp,
    data_producao, data_abate, quantidade, peso, id_item_lote_devolucao, id_item_recepcao_produto);
CREATE INDEX korva_pcp__lote_entrada_item ON korva_pcp__lote_entrada (id_item_tabela_pcp);
CREATE INDEX korva_pcp__lote_entrada_linha ON korva_pcp__lote_entrada (id_linha_producao, data_producao);
CREATE INDEX korva_pcp__lote_entrada_producao ON korva_pcp__lote_entrada (data_producao);
CREATE INDEX korva_pcp__lote_entrada_abate ON korva_pcp__lote_entrada (data_abate);
-- Received lots (the traceable receptions of the entry queries).
CREATE INDEX korva_pcp__lote_entrada_recepcao ON korva_pcp__lote_entrada (id_item_recepcao_produto, id_lote_entrada, data_abate);
CREATE UNIQUE INDEX korva_pcp__quarteio_lote ON korva_pcp__quarteio (id_lote_entrada);
CREATE INDEX korva_pcp__ordem_producao_op ON korva_pcp__ordem_producao (id_tabela_pcp);
CREATE INDEX korva_pcp__ordem_producao_data ON korva_pcp__ordem_producao (data);
CREATE INDEX korva_pec__pesagem_desossa_ordem ON korva_pec__pesagem_desossa (id_ordem_producao);
CREATE INDEX korva_pec__pesagem_desossa_lote ON korva_pec__pesagem_desossa (id_lote_entrada);
CREATE INDEX korva_pec__pesagem_desossa_registro ON korva_pec__pesagem_desossa (id_registro_abate);
