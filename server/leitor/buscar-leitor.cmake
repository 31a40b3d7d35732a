# The WebAssembly barcode reader, taken from the npm package pinned in package-lock.json.
#
#   cmake -DORIGEM=server/leitor -DTRABALHO=DIR -DSAIDA=DIR [-DNPM=npm] [-DPYTHON=python3]
#         -P buscar-leitor.cmake
#
# Writes SAIDA/zxing/ (the reader's two modules, its .wasm and the package's licence) and
# SAIDA/pronto. The files are kept in a cache folder outside the clone, named after the lock
# file's hash ($TALLYRA_CACHE, else /var/cache/tallyra when writable, else ~/.cache/tallyra): a
# clean build or another clone with the same lock copies them from there without npm or
# network. Only when the cache lacks them does `npm ci` run, in TRABALHO (the build folder),
# with npm's own download cache beside ours; where there is no npm, the package's archive is
# taken from the registry and checked against the lock file's SHA-512. Never at run time: the program carries the files.

cmake_minimum_required(VERSION 3.25)

foreach(variavel ORIGEM TRABALHO SAIDA)
    if(NOT DEFINED ${variavel})
        message(FATAL_ERROR "buscar-leitor.cmake: falta -D${variavel}=...")
    endif()
endforeach()

# The files of the package that the browser loads: the reader's module and the module it shares
# with the writer (imported as ../share.js), the reader's WebAssembly and the licence.
set(arquivos
    dist/es/reader/index.js
    dist/es/share.js
    dist/reader/zxing_reader.wasm
    LICENSE)

function(pasta_gravavel pasta resultado)
    execute_process(COMMAND ${CMAKE_COMMAND} -E make_directory ${pasta}
        RESULT_VARIABLE falhou OUTPUT_QUIET ERROR_QUIET)
    if(NOT falhou)
        execute_process(COMMAND ${CMAKE_COMMAND} -E touch ${pasta}/.gravavel
            RESULT_VARIABLE falhou OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(falhou)
        set(${resultado} FALSE PARENT_SCOPE)
    else()
        set(${resultado} TRUE PARENT_SCOPE)
    endif()
endfunction()

set(cache "")
foreach(candidata "$ENV{TALLYRA_CACHE}" "/var/cache/tallyra" "$ENV{HOME}/.cache/tallyra")
    if(candidata AND NOT cache)
        pasta_gravavel("${candidata}" gravavel)
        if(gravavel)
            set(cache "${candidata}")
        endif()
    endif()
endforeach()

file(SHA256 ${ORIGEM}/package-lock.json chave)
string(SUBSTRING ${chave} 0 16 chave)
set(guardado "")
if(cache)
    set(guardado "${cache}/leitor-npm-${chave}")
endif()

if(guardado AND EXISTS "${guardado}/pronto")
    message(STATUS "Leitor de códigos: pacote npm do cache ${guardado}")
    set(pacote "${guardado}")
else()
    if(NOT NPM)
        # Installed since the build folder was configured (./tallyra installs it when missing).
        find_program(NPM npm)
    endif()
    file(REMOVE_RECURSE ${TRABALHO})
    file(MAKE_DIRECTORY ${TRABALHO})
    if(NPM)
        message(STATUS "Leitor de códigos: npm ci (package-lock.json) em ${TRABALHO}")
        file(COPY ${ORIGEM}/package.json ${ORIGEM}/package-lock.json DESTINATION ${TRABALHO})
        set(opcoes --ignore-scripts --no-audit --no-fund --prefer-offline --loglevel=error)
        if(cache)
            list(APPEND opcoes --cache ${cache}/npm)
        endif()
        execute_process(COMMAND ${NPM} ci ${opcoes} WORKING_DIRECTORY ${TRABALHO}
            RESULT_VARIABLE falhou)
        if(falhou)
            message(FATAL_ERROR "Leitor de códigos: npm ci falhou (${falhou})")
        endif()
        set(pacote "${TRABALHO}/node_modules/zxing-wasm")
    else()
        # No npm on a fresh machine (a first `./tallyra run`): the one package the browser
        # needs is taken from the registry as npm would take it, the version and the SHA-512
        # the lock file names, checked before anything is unpacked.
        file(READ ${ORIGEM}/package-lock.json trava)
        string(JSON versao GET "${trava}" packages node_modules/zxing-wasm version)
        string(JSON integridade GET "${trava}" packages node_modules/zxing-wasm integrity)
        set(endereco "https://registry.npmjs.org/zxing-wasm/-/zxing-wasm-${versao}.tgz")
        message(STATUS "Leitor de códigos: sem npm; ${endereco}")
        file(DOWNLOAD ${endereco} ${TRABALHO}/pacote.tgz STATUS baixado TLS_VERIFY ON)
        list(GET baixado 0 falhou)
        if(falhou)
            message(FATAL_ERROR "Leitor de códigos: o npm não foi encontrado e ${endereco} "
                "não veio (${baixado}). Instale nodejs e npm, ou traga a pasta "
                "leitor-npm-${chave} de outra máquina para ${cache}.")
        endif()
        file(SHA512 ${TRABALHO}/pacote.tgz soma)
        if(NOT PYTHON)
            find_program(PYTHON python3 REQUIRED)
        endif()
        execute_process(COMMAND ${PYTHON} -c
            "import base64,sys; print('sha512-' + base64.b64encode(bytes.fromhex(sys.argv[1])).decode())"
            ${soma} OUTPUT_VARIABLE obtida OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT obtida STREQUAL integridade)
            message(FATAL_ERROR "Leitor de códigos: ${endereco} não é o que package-lock.json "
                "pede (${obtida} em vez de ${integridade})")
        endif()
        file(ARCHIVE_EXTRACT INPUT ${TRABALHO}/pacote.tgz DESTINATION ${TRABALHO})
        set(pacote "${TRABALHO}/package")
    endif()
    if(guardado)
        # Written beside and renamed, so a build stopped half-way leaves no half folder that a
        # later one would take as whole.
        set(novo "${guardado}.novo")
        file(REMOVE_RECURSE ${novo})
        foreach(arquivo ${arquivos})
            get_filename_component(pasta ${arquivo} DIRECTORY)
            file(COPY ${pacote}/${arquivo} DESTINATION ${novo}/${pasta})
        endforeach()
        file(TOUCH ${novo}/pronto)
        file(REMOVE_RECURSE ${guardado})
        file(RENAME ${novo} ${guardado})
        set(pacote "${guardado}")
    endif()
endif()

# The reader's module names its .wasm's SHA-256: a cached copy changed since is refused.
file(READ ${pacote}/dist/es/reader/index.js modulo)
string(REGEX MATCH "\"([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]+)\";[ \t\r\n]*export" _
    "${modulo}")
set(esperado "${CMAKE_MATCH_1}")
file(SHA256 ${pacote}/dist/reader/zxing_reader.wasm obtido)
string(LENGTH "${esperado}" tamanho)
if(NOT tamanho EQUAL 64 OR NOT esperado STREQUAL obtido)
    message(FATAL_ERROR "Leitor de códigos: zxing_reader.wasm (${obtido}) não é o que o módulo "
        "espera (${esperado}); apague ${pacote} e compile de novo")
endif()

file(REMOVE_RECURSE ${SAIDA}/zxing)
file(MAKE_DIRECTORY ${SAIDA}/zxing/es/reader)
file(COPY_FILE ${pacote}/dist/es/reader/index.js ${SAIDA}/zxing/es/reader/index.js)
file(COPY_FILE ${pacote}/dist/es/share.js ${SAIDA}/zxing/es/share.js)
file(COPY_FILE ${pacote}/dist/reader/zxing_reader.wasm ${SAIDA}/zxing/zxing_reader.wasm)
file(COPY_FILE ${pacote}/LICENSE ${SAIDA}/zxing/LICENSE.txt)
file(TOUCH ${SAIDA}/pronto)
