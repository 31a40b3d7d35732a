// tallyra-video-barras: writes a YUV4MPEG2 video (.y4m) of EAN-13 barcodes drawn by ZXing-C++'s
// writer, for a browser's fake camera (Chromium: --use-fake-device-for-media-stream
// --use-file-for-fake-video-capture=FILE.y4m), so the camera's reader is tested and measured on
// codes made here.
//
//   tallyra-video-barras --saida FILE.y4m [--fps N] [--largura W] [--altura H] [--variar SEMENTE]
//                        CODE:FRAMES|-:FRAMES ...
//
// Each item shows an EAN-13 (13 digits, or 12 and the check digit is added) for FRAMES frames, or
// a blank frame ("-") for FRAMES frames. Without --variar every code is drawn alike, centred and
// sharp; with it, each frame draws its code at a size, place and grey level of its own, softened
// and with noise, as a camera's frames differ.

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

struct Item {
    std::string codigo; // empty: a blank frame
    int quadros = 0;
};

struct Opcoes {
    std::string saida;
    int fps = 10;
    int largura = 640;
    int altura = 480;
    bool variar = false;
    std::uint32_t semente = 1;
    std::vector<Item> itens;
};

void uso() {
    std::cout << "Uso: tallyra-video-barras --saida ARQUIVO.y4m [opções] CODIGO:QUADROS|-:QUADROS "
                 "...\n"
                 "  --fps N           quadros por segundo (padrão 10)\n"
                 "  --largura L       largura em pixels (padrão 640)\n"
                 "  --altura A        altura em pixels (padrão 480)\n"
                 "  --variar SEMENTE  tamanho, lugar e tom de cada quadro sorteados, com ruído\n"
                 "CODIGO: EAN-13 de 13 dígitos (ou 12, e o dígito verificador é calculado);\n"
                 "\"-\": quadro em branco.\n";
}

bool soDigitos(const std::string& texto) {
    return !texto.empty() &&
           std::all_of(texto.begin(), texto.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int inteiro(const std::string& texto, const char* nome) {
    if (!soDigitos(texto) || texto.size() > 6)
        throw std::runtime_error(std::string("valor inválido para ") + nome + ": " + texto);
    return std::stoi(texto);
}

Opcoes lerOpcoes(int argc, char** argv) {
    Opcoes o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto valor = [&](const char* nome) {
            if (i + 1 >= argc)
                throw std::runtime_error(std::string("falta o valor de ") + nome);
            return std::string(argv[++i]);
        };
        if (arg == "--saida")
            o.saida = valor("--saida");
        else if (arg == "--fps")
            o.fps = inteiro(valor("--fps"), "--fps");
        else if (arg == "--largura")
            o.largura = inteiro(valor("--largura"), "--largura");
        else if (arg == "--altura")
            o.altura = inteiro(valor("--altura"), "--altura");
        else if (arg == "--variar") {
            o.variar = true;
            o.semente = static_cast<std::uint32_t>(inteiro(valor("--variar"), "--variar"));
        } else if (arg == "--help" || arg == "-h") {
            uso();
            std::exit(0);
        } else {
            const std::size_t doisPontos = arg.rfind(':');
            if (doisPontos == std::string::npos)
                throw std::runtime_error("item sem \":QUADROS\": " + arg);
            Item item{arg.substr(0, doisPontos), inteiro(arg.substr(doisPontos + 1), "QUADROS")};
            if (item.codigo == "-")
                item.codigo.clear();
            else if (!soDigitos(item.codigo) ||
                     (item.codigo.size() != 12 && item.codigo.size() != 13))
                throw std::runtime_error("EAN-13 inválido: " + item.codigo);
            o.itens.push_back(std::move(item));
        }
    }
    if (o.saida.empty() || o.itens.empty())
        throw std::runtime_error("faltam --saida e os itens");
    // 4:2:0 halves both sides for the colour planes.
    if (o.largura < 160 || o.altura < 120 || o.largura % 2 || o.altura % 2 || o.fps < 1)
        throw std::runtime_error("tamanho ou fps inválido");
    return o;
}

// A grey picture (0 black, 255 white) of the frame's size.
class Quadro {
public:
    Quadro(int largura, int altura, std::uint8_t fundo)
        : m_largura(largura)
        , m_altura(altura)
        , m_pixels(static_cast<std::size_t>(largura) * altura, fundo) {}

    // The barcode's modules, `escala` pixels each, its top-left corner at (x, y); what falls
    // outside the frame is left out.
    void desenhar(const ZXing::BitMatrix& barras, int x, int y, int escala, int alturaBarras,
                  std::uint8_t tinta) {
        for (int py = 0; py < alturaBarras; ++py) {
            const int fy = y + py;
            if (fy < 0 || fy >= m_altura)
                continue;
            const int by = std::min(py * barras.height() / alturaBarras, barras.height() - 1);
            for (int bx = 0; bx < barras.width(); ++bx) {
                if (!barras.get(bx, by))
                    continue;
                for (int e = 0; e < escala; ++e) {
                    const int fx = x + bx * escala + e;
                    if (fx >= 0 && fx < m_largura)
                        m_pixels[static_cast<std::size_t>(fy) * m_largura + fx] = tinta;
                }
            }
        }
    }

    // A lens out of focus, roughly: each pixel the mean of itself and its sideways neighbours.
    void suavizar() {
        std::vector<std::uint8_t> linha(static_cast<std::size_t>(m_largura));
        for (int y = 0; y < m_altura; ++y) {
            std::uint8_t* p = &m_pixels[static_cast<std::size_t>(y) * m_largura];
            std::copy(p, p + m_largura, linha.begin());
            for (int x = 1; x + 1 < m_largura; ++x)
                p[x] = static_cast<std::uint8_t>((linha[x - 1] + 2 * linha[x] + linha[x + 1]) / 4);
        }
    }

    void ruido(std::mt19937& sorteio, int amplitude) {
        std::uniform_int_distribution<int> d(-amplitude, amplitude);
        for (std::uint8_t& p : m_pixels)
            p = static_cast<std::uint8_t>(std::clamp(p + d(sorteio), 0, 255));
    }

    // One YUV4MPEG2 frame, 4:2:0: the grey as luma, the colour planes neutral.
    void gravar(std::ofstream& saida) const {
        saida << "FRAME\n";
        saida.write(reinterpret_cast<const char*>(m_pixels.data()),
                    static_cast<std::streamsize>(m_pixels.size()));
        const std::string cor(static_cast<std::size_t>(m_largura / 2) * (m_altura / 2) * 2,
                              static_cast<char>(128));
        saida.write(cor.data(), static_cast<std::streamsize>(cor.size()));
    }

private:
    int m_largura;
    int m_altura;
    std::vector<std::uint8_t> m_pixels;
};

// The code's bars, one pixel per module, without quiet zone (the frame's background is it).
ZXing::BitMatrix barras(const std::string& codigo) {
    ZXing::MultiFormatWriter escritor(ZXing::BarcodeFormat::EAN13);
    escritor.setMargin(0);
    return escritor.encode(codigo, 0, 1);
}

} // namespace

int main(int argc, char** argv) {
    try {
        const Opcoes o = lerOpcoes(argc, argv);
        std::ofstream saida(o.saida, std::ios::binary);
        if (!saida)
            throw std::runtime_error("não foi possível criar " + o.saida);
        saida << "YUV4MPEG2 W" << o.largura << " H" << o.altura << " F" << o.fps
              << ":1 Ip A1:1 C420jpeg\n";
        std::mt19937 sorteio(o.semente);
        int total = 0;
        for (const Item& item : o.itens) {
            const ZXing::BitMatrix modulos =
                item.codigo.empty() ? ZXing::BitMatrix() : barras(item.codigo);
            for (int q = 0; q < item.quadros; ++q, ++total) {
                if (item.codigo.empty()) {
                    Quadro branco(o.largura, o.altura, 255);
                    if (o.variar)
                        branco.ruido(sorteio, 12);
                    branco.gravar(saida);
                    continue;
                }
                // Sharp and centred: 4 pixels a module where the frame has room (3 at least).
                int escala = std::max(1, std::min(4, (o.largura - 40) / modulos.width()));
                int alturaBarras = o.altura / 3;
                std::uint8_t fundo = 255, tinta = 0;
                int x = (o.largura - modulos.width() * escala) / 2;
                int y = (o.altura - alturaBarras) / 2;
                if (o.variar) {
                    escala = std::uniform_int_distribution<int>(2, escala)(sorteio);
                    alturaBarras =
                        std::uniform_int_distribution<int>(o.altura / 6, o.altura / 3)(sorteio);
                    fundo = static_cast<std::uint8_t>(
                        std::uniform_int_distribution<int>(170, 245)(sorteio));
                    tinta = static_cast<std::uint8_t>(
                        std::uniform_int_distribution<int>(10, 70)(sorteio));
                    // Anywhere, with a quiet zone of 10 modules kept inside the frame.
                    const int largura = modulos.width() * escala;
                    const int folga = 10 * escala;
                    x = std::uniform_int_distribution<int>(
                        folga, std::max(folga, o.largura - largura - folga))(sorteio);
                    y = std::uniform_int_distribution<int>(0, o.altura - alturaBarras)(sorteio);
                }
                Quadro quadro(o.largura, o.altura, fundo);
                quadro.desenhar(modulos, x, y, escala, alturaBarras, tinta);
                if (o.variar) {
                    quadro.suavizar();
                    quadro.ruido(sorteio, 12);
                }
                quadro.gravar(saida);
            }
        }
        saida.close();
        if (!saida)
            throw std::runtime_error("erro ao gravar " + o.saida);
        std::cout << total << " quadros em " << o.saida << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "tallyra-video-barras: " << e.what() << "\n";
        uso();
        return 2;
    }
}
