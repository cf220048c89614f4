// How far a generation is, for the progress bars that show a fraction where
// the total is known.
#include "Support.h"

namespace r20::banded::test {
namespace {

TEST(Progress, RowsLaidOutOfAKnownTotalAndNoTotalWhileRowsAreStillToBeRead) {
    for (bool later : {false, true}) {
        SCOPED_TRACE(later);
        db::Dataset data;
        std::vector<std::vector<Variant>> rows, rest;
        for (int i = 1; i <= 90; ++i) (later && i > 30 ? rest : rows).push_back({v(i)});
        fill(data, {"N"}, std::move(rows));
        if (later) data.setPendingRows([&rest](db::Dataset& d) { d.append(std::move(rest)); });
        auto report = parseLayout(R"(
report Teste pipeline=P
  page width=210 height=297 margins=10,10,10,10
  detail Linha height=5
    text Numero field=N box=0,0,40,4 font="Arial 9"
)");
        report->bindPipeline("P", &data);
        Generation g(*report);
        EXPECT_EQ(g.document()->progress(), std::make_pair(0, 0));
        int last = -1;
        bool unknown = false;
        while (g.step()) {
            const auto [done, total] = g.document()->progress();
            EXPECT_GE(done, last);
            last = done;
            if (total == 0) unknown = true;
            else EXPECT_EQ(total, 90);
            EXPECT_LE(done, 90);
        }
        EXPECT_EQ(unknown, later);  // the 60 rows read late were no total before they came
        EXPECT_EQ(g.document()->progress(), std::make_pair(90, 90));
    }
}

}  // namespace
}  // namespace r20::banded::test
