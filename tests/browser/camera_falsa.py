"""Chromium's fake camera fed with a video of EAN-13 barcodes that our own writer draws
(tallyra-video-barras, ZXing-C++'s writer), for the camera reader's test and benchmark.

    arquivo = gravar_video(pasta, [('789102030405', 15), (None, 5), ...], fps=10)
    driver = navegador(360, 740, argumentos=argumentos_camera(arquivo))

Each item is (12 or 13 digits, frames) or (None, frames) for blank frames; `ean13` gives the
13 digits the reader answers for 12. The program comes from TALLYRA_VIDEO_BARRAS_BIN (CTest sets
it) or build/bin."""

import os
import subprocess

from servico import _programa


def ean13(digitos):
    """The EAN-13 of 12 digits (their check digit added); 13 digits as they are."""
    if len(digitos) == 13:
        return digitos
    soma = sum(int(d) * (3 if i % 2 else 1) for i, d in enumerate(digitos))
    return digitos + str((10 - soma % 10) % 10)


def gravar_video(pasta, itens, fps=10, variar=None, nome='camera.y4m', largura=640, altura=480):
    """Writes the video into `pasta`; answers its path."""
    caminho = os.path.join(pasta, nome)
    argumentos = [_programa('TALLYRA_VIDEO_BARRAS_BIN', 'tallyra-video-barras'),
                  '--saida', caminho, '--fps', str(fps), '--largura', str(largura),
                  '--altura', str(altura)]
    if variar is not None:
        argumentos += ['--variar', str(variar)]
    argumentos += [f'{codigo or "-"}:{quadros}' for codigo, quadros in itens]
    subprocess.run(argumentos, check=True, capture_output=True, timeout=300)
    return caminho


def argumentos_camera(video):
    """Chromium's command line for a camera that shows `video` (from its first frame when a page
    opens it, over and over) and a browser that lets pages use it without asking."""
    return ('--use-fake-device-for-media-stream', f'--use-file-for-fake-video-capture={video}',
            '--use-fake-ui-for-media-stream', '--autoplay-policy=no-user-gesture-required')
