#pragma once
#include <QByteArray>

namespace r20::enterprise {

// The demo company's logo: a small 24-bit Windows BMP file, as the enterprise
// database stores KORVA_FIS.EMPRESA.LOGOTIPO.
QByteArray demoLogoBmp();

}  // namespace r20::enterprise
