// The count's sounds, made with Web Audio: a short beep for a read counted, a low double buzz
// for one that was not. Silent where the browser has no audio.
let contexto = null;

function tocar(partes) {
    try {
        contexto = contexto || new AudioContext();
        if (contexto.state === 'suspended') contexto.resume();
        let quando = contexto.currentTime + 0.01;
        for (const [frequencia, duracao, forma] of partes) {
            const oscilador = contexto.createOscillator();
            const volume = contexto.createGain();
            oscilador.type = forma;
            oscilador.frequency.value = frequencia;
            volume.gain.setValueAtTime(0.25, quando);
            volume.gain.setValueAtTime(0, quando + duracao);
            oscilador.connect(volume).connect(contexto.destination);
            oscilador.start(quando);
            oscilador.stop(quando + duracao + 0.01);
            quando += duracao + 0.06;
        }
    } catch {
        // no audio output: the panel still says it
    }
}

export function bipe() {
    tocar([[1800, 0.07, 'sine']]);
}

export function zumbido() {
    tocar([[140, 0.12, 'square'], [140, 0.12, 'square']]);
}
