// Any connection text a host may hand over: decoded, split and searched
// without a crash; a value never spans a line and reads the same twice.
#include "library/ConnectionText.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // the host's text ends at its NUL
    const QString decoded = r20::library::decodeHostText(text.c_str());
    const QStringList lines = r20::library::splitLines(decoded);
    for (const char* key : {"SERVER NAME", "USER NAME", "PASSWORD", "DEFAULT COMPANY"}) {
        const QString value = r20::library::valueOf(lines, QString::fromLatin1(key));
        if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'))) std::abort();
        if (value != r20::library::valueOf(lines, QString::fromLatin1(key).toLower())) std::abort();
    }
    return 0;
}
