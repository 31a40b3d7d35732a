#include "server/core/MomentoFeito.h"

#include <cstdio>

namespace tallyra::events {

namespace {

std::optional<std::time_t> fromUtc(std::tm& tm) {
#ifdef _WIN32
    const std::time_t t = _mkgmtime(&tm);
#else
    const std::time_t t = timegm(&tm);
#endif
    if (t == static_cast<std::time_t>(-1))
        return std::nullopt;
    return t;
}

std::string localText(std::time_t t) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// "AAAA-MM-DDThh:mm:ss[.fff]Z", strictly.
std::optional<std::time_t> parseUtc(const std::string& text) {
    int ano = 0, mes = 0, dia = 0, hora = 0, minuto = 0, segundo = 0, lidos = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &ano, &mes, &dia, &hora, &minuto,
                    &segundo, &lidos) != 6 ||
        lidos != 19)
        return std::nullopt;
    std::size_t fim = 19;
    if (fim < text.size() && text[fim] == '.') {
        ++fim;
        const std::size_t digitos = fim;
        while (fim < text.size() && text[fim] >= '0' && text[fim] <= '9')
            ++fim;
        if (fim == digitos)
            return std::nullopt;
    }
    if (fim + 1 != text.size() || text[fim] != 'Z')
        return std::nullopt;
    if (mes < 1 || mes > 12 || dia < 1 || dia > 31 || hora > 23 || minuto > 59 || segundo > 60)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = ano - 1900;
    tm.tm_mon = mes - 1;
    tm.tm_mday = dia;
    tm.tm_hour = hora;
    tm.tm_min = minuto;
    tm.tm_sec = segundo;
    return fromUtc(tm);
}

} // namespace

std::optional<std::string> momentoFeito(const std::optional<std::string>& feitoEm,
                                        std::time_t recebido) {
    if (!feitoEm)
        return std::nullopt;
    const std::optional<std::time_t> feito = parseUtc(*feitoEm);
    if (!feito || *feito < recebido - kMaxAtraso)
        return std::nullopt;
    return localText(*feito > recebido ? recebido : *feito);
}

} // namespace tallyra::events
