#pragma once
// Generated plant data for the demo database: deterministic for a seed.
#include <cstdint>
#include <functional>

struct sqlite3;

namespace r20::enterprise {

// Fills an empty schema (inside the caller's transaction) with a meat packing
// plant's data: two companies with deboning and slaughter lines, product
// families of the three piece types, qualifications and export destinations,
// sales orders, and `orders` deboning production orders (OPs) over working
// days from 08/01/2024, each with its items, about a thousand production lots
// and two thousand weighed pieces from the previous day's slaughter (quartered
// lots, carcass records, chamber openings, a few received quarters). About 3%
// of the OPs received pieces but produced nothing.
// afterDay, when set, gets the OPs made so far after each working day.
void generateDemoData(sqlite3* db, std::uint64_t seed, int orders,
                      const std::function<void(int made, int orders)>& afterDay = {});

}  // namespace r20::enterprise
