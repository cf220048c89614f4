// Until the Oracle SQL translator is on main the statements of these tests
// are plain SQLite; this file goes when it lands.
#include "db/translator_passthrough.cpp"
