select /*PRG #7867*/ 0 SEL, t.Id_Tabela_Pcp "Ordem de Produção", t.descricao "Descrição" FROM korva_pcp.tabela_pcp t   WHERE t.origem = 'P' 
   and t.Data_Programacao between 
 and 
   and t.id_linha_producao = 
   and t.Id_Tabela_Pcp not in (select numero from korva.clausula_in where chave = 1)