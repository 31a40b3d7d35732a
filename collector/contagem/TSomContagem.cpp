/*
 * Synthesises the two sounds as samples, wraps them in WAV bytes, stores them as files and plays
 * them through QSoundEffect. A request is first recorded in the counters; preparar then builds the
 * effects on the first call, and tocar plays the matching one. Setup is tried once per object, so
 * later requests reuse whatever it managed to make, and counting goes on even if that was nothing.
 */
#include "collector/contagem/TSomContagem.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <QAudioDevice>
#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QStandardPaths>
#include <QUrl>

namespace tallyra::collector {

namespace {

constexpr int kRate = 22050;

// A tone as 16-bit samples, with 5 ms fades so it starts and stops without a click.
void tom(std::vector<qint16>& samples, double hz, double ms, double volume) {
    // Fractions of a sample are dropped: 70 ms gives 1543 samples, and each fade takes 110.
    const int count = static_cast<int>(kRate * ms / 1000.0);
    const int fade = kRate * 5 / 1000;
    for (int i = 0; i < count; ++i) {
        double envelope = 1.0;
        if (i < fade)
            envelope = double(i) / fade;
        else if (count - i < fade)
            envelope = double(count - i) / fade;
        // The sine and envelope stay within 1, so a volume up to 1 keeps the value inside the
        // 16-bit range; a larger one could overflow the cast.
        const double value =
            std::sin(2.0 * std::numbers::pi * hz * i / kRate) * envelope * volume * 32767.0;
        samples.push_back(static_cast<qint16>(value));
    }
}

void silencio(std::vector<qint16>& samples, double ms) {
    samples.insert(samples.end(), static_cast<std::size_t>(kRate * ms / 1000.0), 0);
}

// WAV numbers are little-endian; shifting the bytes out gives that order whatever the machine's
// own is.
void le16(QByteArray& out, quint16 v) {
    out.append(char(v & 0xFF)).append(char(v >> 8));
}

void le32(QByteArray& out, quint32 v) {
    le16(out, quint16(v & 0xFFFF));
    le16(out, quint16(v >> 16));
}

QByteArray wav(const std::vector<qint16>& samples) {
    const auto bytes = static_cast<quint32>(samples.size() * 2);
    QByteArray out;
    out.append("RIFF");
    // The RIFF size counts what follows this field: 4 for "WAVE", 24 for the format chunk, 8 for
    // the data chunk's header, then the samples.
    le32(out, 36 + bytes);
    out.append("WAVEfmt ");
    le32(out, 16);
    le16(out, 1); // PCM
    le16(out, 1); // mono
    le32(out, kRate);
    // Bytes per second: 22050 samples of 2 bytes, 44100. The next two fields are the bytes per
    // sample frame and the bits per sample.
    le32(out, kRate * 2);
    le16(out, 2);
    le16(out, 16);
    out.append("data");
    le32(out, bytes);
    for (const qint16 s : samples)
        le16(out, static_cast<quint16>(s));
    return out;
}

// The file of a sound in the app's data folder, written when missing or different.
QUrl arquivo(const QString& nome, const QByteArray& bytes) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return {};
    const QString path = QDir(folder).filePath(nome);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.readAll() == bytes)
        return QUrl::fromLocalFile(path);
    // A file still open for reading cannot be opened again for writing.
    file.close();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return {};
    return QUrl::fromLocalFile(path);
}

} // namespace

TSomContagem::TSomContagem(QObject* parent)
    : QObject(parent) {}

TSomContagem::~TSomContagem() = default;

QByteArray TSomContagem::wavSucesso() {
    std::vector<qint16> samples;
    tom(samples, 1760, 70, 0.55);
    return wav(samples);
}

// Two falling low tones around a gap, 150 + 60 + 220 = 430 ms in all.
QByteArray TSomContagem::wavErro() {
    std::vector<qint16> samples;
    tom(samples, 196, 150, 0.7);
    silencio(samples, 60);
    tom(samples, 147, 220, 0.7);
    return wav(samples);
}

void TSomContagem::sucesso() {
    m_ultimo = Som::Sucesso;
    ++m_sucessos;
    if (preparar())
        tocar(m_sucesso);
}

void TSomContagem::erro() {
    m_ultimo = Som::Erro;
    ++m_erros;
    if (preparar())
        tocar(m_erro);
}

void TSomContagem::tocar(QSoundEffect* efeito) {
    // One file may have failed while the other worked; preparar still answers true then, and this
    // effect is null.
    if (!efeito)
        return;
    // Restarts the sound from its beginning when entries follow each other faster than it plays.
    efeito->stop();
    efeito->play();
}

bool TSomContagem::preparar() {
    if (!m_preparado) {
        // Set before the attempt, so a missing output or a failed file is not tried again at every
        // read.
        m_preparado = true;
        // Without an output there is nothing to play on; the effects are not even made.
        if (QMediaDevices::audioOutputs().isEmpty())
            return false;
        const QUrl ok = arquivo(QStringLiteral("contagem-ok.wav"), wavSucesso());
        const QUrl falha = arquivo(QStringLiteral("contagem-erro.wav"), wavErro());
        if (!ok.isEmpty()) {
            m_sucesso = new QSoundEffect(this);
            m_sucesso->setSource(ok);
        }
        if (!falha.isEmpty()) {
            m_erro = new QSoundEffect(this);
            m_erro->setSource(falha);
        }
    }
    // On later calls this repeats the outcome of the first one: true if at least one effect
    // exists.
    return m_sucesso || m_erro;
}

} // namespace tallyra::collector
