select data_emissao_relatorio
  from korva_pec.parametros
  where codigo_empresa = :codigo_empresa