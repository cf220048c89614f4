-- Hand-made plant data for the report's tests. Small on purpose: every row is
-- here to show one rule of the report's statements; the comments say which.
-- Users, their companies and the logo of company 1 are added by the loader.
-- Dates: slaughter 07..10/03/2024, production 11..13/03/2024.

-- Companies: 1 and 2 are granted to the fixture user, 3 is not, 4 is a
-- supplier plant whose SIF appears on received quarters.
INSERT INTO korva_fis__empresa (codigo_empresa, razao_social, nome_fantasia, cnpj, sif, cidade, uf) VALUES
 (1, 'Frigorífico Korva Ltda', 'Korva MS', '12.345.678/0001-90', '2979', 'Campo Grande', 'MS'),
 (2, 'Korva Alimentos S/A - Filial Goiás', 'Korva GO', '12.345.678/0002-71', '4321', 'Mozarlândia', 'GO'),
 (3, 'Frigorífico Terceiro Ltda', 'Terceiro', '98.765.432/0001-10', '1111', 'Cuiabá', 'MT'),
 (4, 'Frigorífico Fornecedor S/A', 'Fornecedor', '55.444.333/0001-22', '3456', 'Rio Verde', 'GO');

INSERT INTO korva_fis__pais (id_pais, sigla, descricao) VALUES
 (49, 'DEU', 'ALEMANHA'), (31, 'NLD', 'HOLANDA'), (86, 'CHN', 'CHINA'), (56, 'CHL', 'CHILE');

-- Qualifications. HIL has no priority (counts as 0) and is inactive; RUS is
-- not of kind 'D' (left out of the destination search).
INSERT INTO korva_pec__destino_abate (id_destino_abate, sigla, descricao, prioridade, tipo_destino, ativo, classificado_abate, classificacao_rastreabilidade) VALUES
 (1, 'UE', 'União Européia', 1, 'D', 1, 1, 'EXP'),
 (2, 'CHI', 'China', 2, 'D', 1, 1, 'EXP'),
 (3, 'LST', 'Lista Geral', 3, 'D', 1, 0, 'LST'),
 (5, 'HIL', 'Cota Hilton', NULL, 'D', 0, 1, 'EXP'),
 (6, 'RUS', 'Rússia', 4, 'A', 1, 1, 'EXP');

INSERT INTO korva_ven__tipo_conservacao (id_tipo_conservacao, descricao) VALUES
 (1, 'RESFRIADO'), (2, 'CONGELADO');

INSERT INTO korva_mat__material (codigo_material, descricao, unidade) VALUES
 (10, 'CARNE BOVINA DESOSSADA', 'KG'),
 (101, 'TRASEIRO BOVINO', 'KG'),
 (102, 'DIANTEIRO BOVINO', 'KG'),
 (103, 'PONTA DE AGULHA BOVINA', 'KG'),
 (104, 'CARNE INDUSTRIAL', 'KG');

-- Family 4 has no piece type.
INSERT INTO korva_pcp__familia (id_familia, descricao, referencia_rastreabilidade) VALUES
 (1, 'TRASEIRO BOVINO', 1),
 (2, 'PONTA DE AGULHA BOVINA', 2),
 (3, 'DIANTEIRO BOVINO', 3),
 (4, 'MIUDOS BOVINOS', NULL);

INSERT INTO korva_pcp__grupo (id_grupo, id_familia, descricao) VALUES
 (11, 1, 'CORTES DO TRASEIRO'),
 (12, 1, 'QUARTO TRASEIRO'),
 (21, 2, 'CORTES DA PONTA DE AGULHA'),
 (22, 2, 'PONTA DE AGULHA INTEIRA'),
 (31, 3, 'CORTES DO DIANTEIRO'),
 (32, 3, 'QUARTO DIANTEIRO'),
 (41, 4, 'MIUDOS');

-- Finished products (1..6) and weighed raw material (11..16).
-- 1003 has no conservation type: its lots are left out of the report.
-- 9004 has no raw-material family, 9005 no material, 9006 no raw-material group.
INSERT INTO korva_ven__produto (sequencial_produto, codigo_produto, descricao, id_tipo_conservacao, id_grupo, codigo_material, unidade) VALUES
 (1, '1001', 'PICANHA BOVINA RESFRIADA', 1, 11, 10, 'KG'),
 (2, '1002', 'ALCATRA BOVINA CONGELADA', 2, 11, 10, 'KG'),
 (3, '2001', 'COSTELA PONTA DE AGULHA CONGELADA', 2, 21, 10, 'KG'),
 (4, '3001', 'ACEM BOVINO CONGELADO', 2, 31, 10, 'KG'),
 (5, '4001', 'FIGADO BOVINO RESFRIADO', 1, 41, 10, 'KG'),
 (6, '1003', 'MAMINHA BOVINA', NULL, 11, 10, 'KG'),
 (11, '9001', 'TRASEIRO BOVINO', 1, 12, 101, 'KG'),
 (12, '9002', 'DIANTEIRO BOVINO', 1, 32, 102, 'KG'),
 (13, '9003', 'PONTA DE AGULHA', 1, 22, 103, 'KG'),
 (14, '9004', 'CARNE INDUSTRIAL', 1, NULL, 104, 'KG'),
 (15, '9005', 'SEBO BOVINO', 1, NULL, NULL, 'KG'),
 (16, '9006', 'TRASEIRO BOVINO SEM GRUPO', 1, 12, 101, 'KG');

INSERT INTO korva_pcp__familia_materia_prima (codigo_material, id_familia) VALUES
 (101, 1), (102, 3), (103, 2);

INSERT INTO korva_pcp__grupo_materia_prima (sequencial_produto, id_grupo) VALUES
 (11, 12), (12, 32), (13, 22);

-- Company 1 prints the issue date and uses the side-B qualification; company 2
-- does neither; company 3 has no row.
INSERT INTO korva_pec__parametros (codigo_empresa, data_emissao_relatorio, utiliza_desclassificacao_banda) VALUES
 (1, 1, 1), (2, 0, 0);

INSERT INTO korva_pcp__procedencia (id_procedencia, descricao) VALUES
 (1, 'PRÓPRIA'), (2, 'TERCEIROS');

-- Line 10 has SIF and place; 11 only a place; 12 only a SIF; 13 slaughters;
-- 14 is inactive; 15 belongs to a company the user may not see.
INSERT INTO korva_pcp__linha_producao (id_linha_producao, codigo_empresa, descricao, tipo_processo, sif, local_producao, ativa) VALUES
 (10, 1, 'Desossa 1', 'D', '3030', 'Unidade Desossa', 1),
 (11, 1, 'Desossa 2', 'D', NULL, 'Unidade Anexo', 1),
 (12, 2, 'Desossa GO', 'D', '4400', NULL, 1),
 (13, 1, 'Abate', 'M', '2979', NULL, 1),
 (14, 1, 'Desossa Antiga', 'D', '2979', 'Prédio Velho', 0),
 (15, 3, 'Desossa Terceiros', 'D', '1111', 'Cuiabá', 1);

-- Sales orders: qualification and country, each optional.
INSERT INTO korva_ven__ordem_venda (id_ordem_venda, codigo_empresa, data_emissao, cliente, id_destino_abate, pais_destino) VALUES
 (100, 1, '2024-03-01 00:00:00', 'Fleisch Import GmbH', 1, 49),
 (101, 1, '2024-03-01 00:00:00', 'Vlees Handel BV', 1, 31),
 (102, 1, '2024-03-02 00:00:00', 'Beijing Meat Co', 2, 86),
 (103, 1, '2024-03-02 00:00:00', 'Açougue Central', NULL, NULL),
 (104, 1, '2024-03-03 00:00:00', 'Carnes Andinas', 5, 56),
 (105, 1, '2024-03-04 00:00:00', 'Distribuidora Lista', 3, NULL),
 (106, 2, '2024-03-04 00:00:00', 'Shanghai Foods', 2, 86);

-- OPs. 5001..5003 produce; 5004 and 5006 receive pieces but produce nothing
-- (5006's production order is dated 12/03 07:30); 5005 is the slaughter
-- line's OP that owns the quarters.
INSERT INTO korva_pcp__tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, id_familia, descricao, origem, data_programacao) VALUES
 (5001, 1, 10, 1, 'DESOSSA TRASEIRO 11/03', 'P', '2024-03-11 00:00:00'),
 (5002, 1, 11, 3, 'DESOSSA DIANTEIRO 12/03', 'P', '2024-03-12 00:00:00'),
 (5003, 2, 12, 2, 'DESOSSA PONTA DE AGULHA GO', 'P', '2024-03-12 00:00:00'),
 (5004, 1, 10, 1, 'DESOSSA TRASEIRO 12/03', 'P', '2024-03-12 00:00:00'),
 (5005, 1, 13, NULL, 'ABATE 08/03', 'P', '2024-03-08 00:00:00'),
 (5006, 1, 10, 1, 'DESOSSA TRASEIRO 12/03 B', 'P', '2024-03-12 00:00:00');

-- Items. 502 and 531 carry a stored code (compact forms); 503 has no
-- slaughter date (its code takes the lot's production date); 543 repeats 541.
INSERT INTO korva_pcp__item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, codigo_empresa, sequencial_produto, id_ordem_venda, data_producao, data_abate, rastreabilidade, quantidade_planejada) VALUES
 (501, 5001, 1, 1, 100, '2024-03-11 00:00:00', '2024-03-09 00:00:00', NULL, 60),
 (502, 5001, 1, 1, 101, '2024-03-11 00:00:00', '2024-03-09 00:00:00', '00103030080324', 10),
 (503, 5001, 1, 2, 102, '2024-03-11 00:00:00', NULL, NULL, 30),
 (504, 5001, 1, 3, NULL, '2024-03-11 00:00:00', '2024-03-08 00:00:00', NULL, 30),
 (505, 5001, 1, 5, 103, '2024-03-11 00:00:00', '2024-03-09 00:00:00', NULL, 10),
 (506, 5001, 1, 6, NULL, '2024-03-11 00:00:00', '2024-03-09 00:00:00', NULL, 5),
 (507, 5001, 1, 4, 104, '2024-03-11 00:00:00', '2024-03-10 00:00:00', NULL, 10),
 (508, 5001, 1, 2, 105, '2024-03-11 00:00:00', '2024-03-09 00:00:00', NULL, 5),
 (521, 5002, 1, 4, NULL, '2024-03-12 00:00:00', '2024-03-10 00:00:00', NULL, 20),
 (531, 5003, 2, 3, 106, '2024-03-12 00:00:00', '2024-03-10 00:00:00', '04400100324', 10),
 (541, 5004, 1, 1, NULL, '2024-03-12 00:00:00', '2024-03-09 00:00:00', NULL, 20),
 (542, 5004, 1, 5, NULL, '2024-03-12 00:00:00', NULL, NULL, 5),
 (543, 5004, 1, 1, NULL, '2024-03-12 00:00:00', '2024-03-09 00:00:00', NULL, 20),
 (551, 5005, 1, 11, NULL, '2024-03-08 00:00:00', '2024-03-08 00:00:00', NULL, 100),
 (561, 5006, 1, 2, NULL, '2024-03-12 00:00:00', NULL, NULL, 10);

-- Slaughter: lots with their qualification, carcasses with the final
-- qualification of side A and side B.
INSERT INTO korva_pec__lote_abate (id_lote_abate, codigo_empresa, data_abate, id_destino_abate, numero_lote) VALUES
 (1, 1, '2024-03-09 00:00:00', 1, '0903-01'),
 (2, 1, '2024-03-08 00:00:00', 2, '0803-01'),
 (3, 1, '2024-03-07 00:00:00', 3, '0703-01'),
 (4, 2, '2024-03-10 00:00:00', 3, '1003-01');

INSERT INTO korva_pec__registro_abate (id_registro_abate, id_lote_abate, sequencia_abate, data_abate, procedencia_final, procedencia_final_b, peso_carcaca) VALUES
 (1, 1, 101, '2024-03-09 00:00:00', NULL, NULL, 250.5),
 (2, 1, 102, '2024-03-09 00:00:00', NULL, NULL, 248.0),
 (3, 2, 201, '2024-03-08 00:00:00', 2, 3, 260.0),
 (4, 3, 301, '2024-03-07 00:00:00', 1, 2, 255.0),
 (5, 2, 202, '2024-03-08 00:00:00', 1, NULL, 252.0),
 (6, 1, 103, '2024-03-09 00:00:00', 2, 3, 251.0),
 (7, 4, 401, '2024-03-10 00:00:00', 1, 2, 249.0);

-- Chamber openings: carcass 1's side 1 went through a maturing chamber, its
-- side 2 through a plain one (ignored: only side 1 counts).
INSERT INTO korva_pec__historico_abertura_camara (id_historico_abertura_camara, camara, data_abertura, maturacao) VALUES
 (1, 'C01', '2024-03-10 06:00:00', 1),
 (2, 'C02', '2024-03-10 06:00:00', 0);

INSERT INTO korva_pec__historico_abertura_camara_item (id_historico_abertura_camara_item, id_historico_abertura_camara, id_registro_abate, banda) VALUES
 (1, 1, 1, 1),
 (2, 2, 1, 2);

-- Received quarters from the supplier plant (SIF 3456), matured, under HIL;
-- a second reception feeds a production lot that must be left out.
INSERT INTO korva_ven__recepcao_produto (id_recepcao_produto, codigo_empresa, data_recepcao, id_destino_abate, nota_fiscal) VALUES
 (1, 1, '2024-03-08 10:00:00', 5, '000123'),
 (2, 1, '2024-03-10 10:00:00', 3, '000200');

INSERT INTO korva_pcp__recepcao_item_rastreado (id_recepcao_item_rastreado, id_recepcao_produto, sif, maturacao_sanitaria) VALUES
 (1, 1, '3456', 1),
 (2, 2, '3456', 0);

INSERT INTO korva_ven__item_recepcao_produto (id_item_recepcao_produto, id_recepcao_produto, id_recepcao_item_rastreado, sequencial_produto, sif, quantidade, peso) VALUES
 (1, 1, 1, 11, NULL, 10, 1050.0),
 (2, 2, 2, 1, '3456', 2, 5.0);

-- Production lots (PRO) of the deboning OPs.
INSERT INTO korva_pcp__lote_entrada (id_lote_entrada, codigo_empresa, id_linha_producao, id_tabela_pcp, id_item_tabela_pcp, sequencial_produto, data_producao, data_abate, quantidade, peso, especie_movimento, codigo_sif, procedencia, id_item_lote_devolucao, id_item_recepcao_produto) VALUES
 (1,  1, 10, 5001, 501, 1, '2024-03-11 00:00:00', '2024-03-09 00:00:00', 10, 25.50, 'PRO', NULL, NULL, NULL, NULL),
 (2,  1, 10, 5001, 501, 1, '2024-03-11 00:00:00', '2024-03-09 00:00:00', 12, 30.25, 'PRO', NULL, NULL, NULL, NULL),
 (3,  1, 10, 5001, 501, 1, '2024-03-12 00:00:00', '2024-03-09 00:00:00',  8, 21.08, 'PRO', NULL, NULL, NULL, NULL),
 (4,  1, 10, 5001, 502, 1, '2024-03-11 00:00:00', '2024-03-09 00:00:00',  5, 12.35, 'PRO', NULL, NULL, NULL, NULL),
 (5,  1, 10, 5001, 503, 2, '2024-03-11 00:00:00', '2024-03-10 00:00:00', 20, 100.40, 'PRO', NULL, NULL, NULL, NULL),
 -- produced in the afternoon of the last day of the usual range
 (6,  1, 10, 5001, 503, 2, '2024-03-12 14:30:00', '2024-03-10 00:00:00',  4, 9.80, 'PRO', NULL, NULL, NULL, NULL),
 (7,  1, 10, 5001, 504, 3, '2024-03-11 00:00:00', '2024-03-08 00:00:00', 30, 45.90, 'PRO', NULL, NULL, NULL, NULL),
 -- family without piece type
 (8,  1, 10, 5001, 505, 5, '2024-03-11 00:00:00', '2024-03-09 00:00:00',  6, 7.30, 'PRO', NULL, NULL, NULL, NULL),
 -- product without conservation type
 (9,  1, 10, 5001, 506, 6, '2024-03-11 00:00:00', '2024-03-09 00:00:00',  3, 6.00, 'PRO', NULL, NULL, NULL, NULL),
 -- a return and a product reception: never production
 (10, 1, 10, 5001, 501, 1, '2024-03-11 00:00:00', '2024-03-09 00:00:00',  2, 5.00, 'PRO', NULL, NULL, 7001, NULL),
 (11, 1, 10, 5001, 501, 1, '2024-03-11 00:00:00', '2024-03-09 00:00:00',  2, 5.00, 'PRO', NULL, NULL, NULL, 2),
 (12, 1, 10, 5001, 507, 4, '2024-03-11 00:00:00', '2024-03-10 00:00:00', 10, 33.30, 'PRO', NULL, NULL, NULL, NULL),
 -- weight without pieces
 (13, 1, 10, 5001, 508, 2, '2024-03-11 00:00:00', '2024-03-09 00:00:00',  0, 15.00, 'PRO', NULL, NULL, NULL, NULL),
 -- the only lot of 13/03 is a return movement
 (14, 1, 10, 5001, 501, 1, '2024-03-13 00:00:00', '2024-03-09 00:00:00',  4, 10.10, 'DEV', NULL, NULL, NULL, NULL),
 (21, 1, 11, 5002, 521, 4, '2024-03-12 00:00:00', '2024-03-10 00:00:00', 14, 50.12, 'PRO', NULL, NULL, NULL, NULL),
 (31, 2, 12, 5003, 531, 3, '2024-03-12 00:00:00', '2024-03-10 00:00:00',  9, 21.33, 'PRO', NULL, NULL, NULL, NULL);

-- Entry lots (ENT): quarters of the slaughter OP 5005 and received quarters.
-- 901 quartered side 1; 902 not quartered, from SIF 1234; 903 received and
-- quartered side 2; 904 quartered side 1 with a qualification of its own;
-- 905 company 2's quarters, side 2.
INSERT INTO korva_pcp__lote_entrada (id_lote_entrada, codigo_empresa, id_linha_producao, id_tabela_pcp, id_item_tabela_pcp, sequencial_produto, data_producao, data_abate, quantidade, peso, especie_movimento, codigo_sif, procedencia, id_item_lote_devolucao, id_item_recepcao_produto) VALUES
 (901, 1, 13, 5005, NULL, 11, '2024-03-09 00:00:00', '2024-03-09 00:00:00', 40, 4400.0, 'ENT', NULL, NULL, NULL, NULL),
 (902, 1, 13, 5005, NULL, 12, '2024-03-09 00:00:00', '2024-03-08 00:00:00', 40, 3900.0, 'ENT', '1234', NULL, NULL, NULL),
 (903, 1, NULL, NULL, NULL, 11, '2024-03-08 00:00:00', '2024-03-07 00:00:00', 10, 1050.0, 'ENT', NULL, NULL, NULL, 1),
 (904, 1, 13, 5005, NULL, 11, '2024-03-09 00:00:00', '2024-03-09 00:00:00', 10, 1100.0, 'ENT', NULL, 5, NULL, NULL),
 (905, 2, NULL, NULL, NULL, 11, '2024-03-10 00:00:00', '2024-03-10 00:00:00', 10, 1000.0, 'ENT', NULL, NULL, NULL, NULL);

INSERT INTO korva_pcp__quarteio (id_quarteio, id_lote_entrada, banda, data_quarteio) VALUES
 (1, 901, 1, '2024-03-09 00:00:00'),
 (2, 903, 2, '2024-03-08 00:00:00'),
 (3, 904, 1, '2024-03-09 00:00:00'),
 (4, 905, 2, '2024-03-10 00:00:00');

-- Production orders of the deboning: 602 has a SIF of its own, 603 no origin.
INSERT INTO korva_pcp__ordem_producao (id_ordem_producao, id_tabela_pcp, id_procedencia, data, numero_certificado, sif) VALUES
 (601, 5001, 1, '2024-03-11 05:00:00', 'CSN-0001', NULL),
 (602, 5001, 1, '2024-03-11 05:00:00', 'CSN-0002', '5050'),
 (603, 5001, NULL, '2024-03-11 05:00:00', 'CSN-0003', NULL),
 (604, 5004, 1, '2024-03-12 00:00:00', 'CSN-0004', NULL),
 (605, 5003, 1, '2024-03-12 00:00:00', 'CSN-0005', NULL),
 (606, 5006, 1, '2024-03-12 07:30:00', 'CSN-0006', NULL);

-- Weighings: one piece each.
INSERT INTO korva_pec__pesagem_desossa (id_pesagem_desossa, id_ordem_producao, id_lote_entrada, sequencial_produto, id_registro_abate, data_movimento, peso) VALUES
 (1,  601, 901, 11, 1,    '2024-03-11 07:10:00', 110.5),
 (2,  601, 901, 11, 2,    '2024-03-11 07:12:00', 108.0),
 (3,  601, 902, 12, 3,    '2024-03-11 07:20:00', 95.25),
 -- no slaughter record, no weight
 (4,  601, 901, 11, NULL, '2024-03-11 07:25:00', NULL),
 (5,  602, 903, 11, 4,    '2024-03-11 08:00:00', 101.1),
 (6,  602, 902, 13, 5,    '2024-03-11 08:05:00', 60.4),
 -- production order without origin
 (7,  603, 901, 11, 1,    '2024-03-11 09:00:00', 111.0),
 -- product without material
 (8,  601, 902, 15, NULL, '2024-03-11 09:10:00', 20.0),
 -- material without raw-material family
 (9,  601, 902, 14, NULL, '2024-03-11 09:15:00', 30.0),
 (13, 601, 901, 11, 6,    '2024-03-11 09:20:00', 99.9),
 (14, 601, 904, 11, 6,    '2024-03-11 09:25:00', 100.1),
 -- product without raw-material group
 (16, 601, 901, 16, 2,    '2024-03-11 09:30:00', 90.0),
 (10, 604, 901, 11, 1,    '2024-03-12 07:00:00', 105.0),
 (11, 604, 902, 12, NULL, '2024-03-12 07:05:00', 80.0),
 (12, 604, 902, 12, NULL, '2024-03-12 07:10:00', 82.5),
 (15, 605, 905, 11, 7,    '2024-03-12 07:00:00', 98.7),
 (17, 606, 902, 12, NULL, '2024-03-12 08:00:00', 70.0);
