#pragma once

#include <stdexcept>
#include <string>

namespace tallyra::app {

// Why the people kept beside ServerTallyra.ini were not changed; the text is Portuguese, for
// the person asking.
class PessoasError : public std::runtime_error {
public:
    enum class Kind {
        NomeInvalido,  // a name the service's files and the handhelds cannot carry
        SenhaInvalida, // too short, too long, or with characters a person does not type
        JaExiste,      // adding a name the service already lets in
        NaoExiste,     // changing a name it does not
        UltimoGerente, // removing or demoting the last manager: no one could manage the shop
        SiMesmo,       // a manager removing or demoting themself
        Gravacao,      // the file could not be written
    };

    PessoasError(Kind kind, const std::string& text)
        : std::runtime_error(text)
        , m_kind(kind) {}
    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

} // namespace tallyra::app
