#pragma once
// A layout whose pages show only a number per line and the page number: the
// print tests count and read pages by it.
namespace r20::testing {

inline const char* const kNumberedPagesLayout = R"(
report Teste pipeline=P
  page width=210 height=297 margins=10,10,10,10
  detail Linha height=5
    text Numero field=N box=0,0,40,4 font="Arial 9"
  pageFooter Rod height=8
    variable Pagina page box=170,2,20,4 font="Arial 9" align=right
)";

}  // namespace r20::testing
