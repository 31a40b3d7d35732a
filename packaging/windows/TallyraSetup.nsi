; The Tallyra setup for Windows, in Portuguese (Brazil), made on Debian with makensis:
;   makensis -DVERSION=0.1.0 -DBIN64=.../ServerTallyra.exe [-DBIN32=.../ServerTallyra.exe]
;            -DOUTDIR=... packaging/windows/TallyraSetup.nsi
; It installs ServerTallyra.exe of the bitness of the shop's Firebird (a 32-bit Firebird needs
; the 32-bit program: the client library must match), asks for the database (tested before
; going on) and the first manager, writes the ini in the data folder, installs and starts the
; service, opens the firewall on private networks, and adds "Tallyra — Console" to the Start
; menu. An upgrade stops the service, replaces the program and starts it again, the data folder
; (ini, certificate, authority, log) left as it is.
;
; Silent, for the shop's IT (exit status 0 when installed, 2 for a missing or wrong answer):
;   TallyraSetup-VERSION.exe /S /BANCO=C:\Dados\LOJA.FDB /USUARIO=SYSDBA /SENHA=...
;                            /GERENTE=carla /SENHAGERENTE=... [/IGNORARBANCO] [/BITS=32|64]
;                            [/PORTA=8182 /PORTASEGURA=8183]
; Uninstall: Desinstalar.exe [/S] [/APAGARDADOS] (the data folder stays unless asked).

; The setup is a 64-bit program by default (-DTARGET=x86-unicode makes one that also runs on a
; 32-bit Windows); either installs the 32-bit ServerTallyra for a 32-bit Firebird.
!ifndef TARGET
!define TARGET amd64-unicode
!endif
Target ${TARGET}
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include MUI2.nsh
!include nsDialogs.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh

!ifndef VERSION
!define VERSION 0.1.0
!endif
!ifndef OUTDIR
!define OUTDIR .
!endif

!define PRODUCT "Tallyra"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tallyra"
!define PRODUCT_KEY "Software\Tallyra"
!define FIREBIRD_KEY "SOFTWARE\Firebird Project\Firebird Server\Instances"
!define CONSOLE_LINK "Tallyra — Console"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTDIR}\TallyraSetup-${VERSION}.exe"
InstallDir "$PROGRAMFILES64\Tallyra"
BrandingText "Tallyra ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1046 "ProductName" "Tallyra"
VIAddVersionKey /LANG=1046 "FileDescription" "Instalação do Tallyra"
VIAddVersionKey /LANG=1046 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "LegalCopyright" "Tallyra"

Var Bits            ; the program installed: 32 or 64
Var Firebird        ; the default Firebird instance's folder, empty when none
Var FirebirdBits
Var FirebirdNote    ; what the database page says of it
Var Upgrade         ; 1 when Tallyra is installed already
Var DataFolder
Var Database
Var DbUser
Var DbPassword
Var Manager
Var ManagerPassword
Var IgnoreDb
Var Port
Var SecurePort
Var DeleteData
Var Field1
Var Field2
Var Field3
Var Field4
Var Check

!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TITLE "Instalação do Tallyra ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "O Tallyra atende os coletores da loja (consulta de produtos, entradas, saídas, preços e contagem de estoque) a partir do banco Firebird que o sistema da loja já usa, e traz o console do gerente no navegador.$\r$\n$\r$\nEle é instalado como um serviço do Windows: inicia com o computador, sem ninguém conectado.$\r$\n$\r$\nClique em Próximo para continuar."
!insertmacro MUI_PAGE_WELCOME
Page custom PaginaBanco PaginaBancoSai
Page custom PaginaGerente PaginaGerenteSai
!define MUI_PAGE_CUSTOMFUNCTION_PRE PularPastaNaAtualizacao
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "Tallyra instalado"
!define MUI_FINISHPAGE_TEXT "O serviço Tallyra está em execução e inicia junto com o Windows.$\r$\n$\r$\nO console do gerente fica no menu Iniciar, em ${CONSOLE_LINK}."
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Abrir o console agora"
!define MUI_FINISHPAGE_RUN_FUNCTION AbrirConsole
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
UninstPage custom un.PaginaDados un.PaginaDadosSai
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "PortugueseBR"

; ---- what the machine has ----

; The default Firebird instance, seen first in the 64-bit view of the registry and then in the
; 32-bit one; its layout tells 2.5 (client in bin\) from 3 and later.
Function AcharFirebird
    StrCpy $Firebird ""
    StrCpy $FirebirdBits ""
    ${If} ${RunningX64}
        SetRegView 64
        ReadRegStr $Firebird HKLM "${FIREBIRD_KEY}" "DefaultInstance"
        StrCpy $FirebirdBits 64
    ${EndIf}
    ${If} $Firebird == ""
        SetRegView 32
        ReadRegStr $Firebird HKLM "${FIREBIRD_KEY}" "DefaultInstance"
        StrCpy $FirebirdBits 32
    ${EndIf}
    SetRegView 64
    ${If} $Firebird == ""
        StrCpy $FirebirdBits ""
        StrCpy $FirebirdNote "Nenhum Firebird instalado foi encontrado neste computador. O banco pode estar em outro computador (servidor:C:\caminho\BANCO.FDB); o cliente do Firebird (fbclient.dll) deve então ser copiado para a pasta do programa."
    ${ElseIf} ${FileExists} "$Firebird\bin\fbclient.dll"
    ${AndIfNot} ${FileExists} "$Firebird\fbclient.dll"
        StrCpy $FirebirdNote "Firebird 2.5 de $FirebirdBits bits em $Firebird. O Tallyra precisa do cliente de um Firebird 3 ou mais novo (que conversa com o servidor 2.5): copie o fbclient.dll de $FirebirdBits bits para a pasta do programa."
    ${Else}
        StrCpy $FirebirdNote "Firebird de $FirebirdBits bits em $Firebird: o Tallyra de $FirebirdBits bits será instalado."
    ${EndIf}
FunctionEnd

Function .onInit
    SetShellVarContext all
    StrCpy $DataFolder "$APPDATA\Tallyra"
    StrCpy $DbUser "SYSDBA"
    StrCpy $Port 8182
    StrCpy $SecurePort 8183
    Call AcharFirebird
    StrCpy $Bits 64
    ${IfNot} ${RunningX64}
        StrCpy $Bits 32
    ${ElseIf} $FirebirdBits == 32
        StrCpy $Bits 32
    ${EndIf}
!ifndef BIN32
    StrCpy $Bits 64
!endif

    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/BANCO=" $Database
    ${GetOptions} $R0 "/USUARIO=" $R1
    ${IfNot} ${Errors}
        StrCpy $DbUser $R1
    ${EndIf}
    ${GetOptions} $R0 "/SENHA=" $DbPassword
    ${GetOptions} $R0 "/GERENTE=" $Manager
    ${GetOptions} $R0 "/SENHAGERENTE=" $ManagerPassword
    ClearErrors
    ${GetOptions} $R0 "/IGNORARBANCO" $R1
    ${IfNot} ${Errors}
        StrCpy $IgnoreDb 1
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/PORTA=" $R1
    ${IfNot} ${Errors}
        StrCpy $Port $R1
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/PORTASEGURA=" $R1
    ${IfNot} ${Errors}
        StrCpy $SecurePort $R1
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/BITS=" $R1
    ${IfNot} ${Errors}
        StrCpy $Bits $R1
    ${EndIf}

    ; An installed Tallyra is upgraded where it is, keeping its data folder.
    SetRegView 64
    ReadRegStr $R1 HKLM "${PRODUCT_KEY}" "InstallDir"
    ${If} $R1 != ""
        StrCpy $Upgrade 1
        StrCpy $INSTDIR $R1
        ReadRegStr $R2 HKLM "${PRODUCT_KEY}" "Bits"
        StrCpy $Bits $R2
    ${ElseIf} $Bits == 32
        StrCpy $INSTDIR "$PROGRAMFILES32\Tallyra"
    ${EndIf}
    ${If} ${FileExists} "$DataFolder\ServerTallyra.ini"
        StrCpy $Upgrade 1
    ${EndIf}
FunctionEnd

; ---- the pages ----

; The program of the chosen bitness, in a folder of the setup's own, for the connection test
; before anything is installed.
Function ExtrairPrograma
    InitPluginsDir
    SetOutPath "$PLUGINSDIR\programa"
!ifdef BIN32
    ${If} $Bits == 32
        File "/oname=ServerTallyra.exe" "${BIN32}"
    ${Else}
        File "/oname=ServerTallyra.exe" "${BIN64}"
    ${EndIf}
!else
    File "/oname=ServerTallyra.exe" "${BIN64}"
!endif
FunctionEnd

; Runs the program's connection test with the answers; $0 the exit status, $1 what it said.
Function TestarBanco
    Call ExtrairPrograma
    System::Call 'Kernel32::SetEnvironmentVariable(t "TALLYRA_SENHA_BANCO", t "$DbPassword")i'
    nsExec::ExecToStack '"$PLUGINSDIR\programa\ServerTallyra.exe" --testar-banco --banco "$Database" --usuario-banco "$DbUser"'
    Pop $0
    Pop $1
    System::Call 'Kernel32::SetEnvironmentVariable(t "TALLYRA_SENHA_BANCO", p 0)i'
    Call TextoUtf8
FunctionEnd

; nsExec reads the program's output in the ANSI code page; the program writes UTF-8. $1 taken
; back to its bytes and read again as UTF-8, so "não" reads "não".
Function TextoUtf8
    System::Call 'kernel32::WideCharToMultiByte(i 0, i 0, w r1, i -1, m .r2, i ${NSIS_MAX_STRLEN}, p 0, p 0)i'
    System::Call 'kernel32::MultiByteToWideChar(i 65001, i 0, m r2, i -1, w .r1, i ${NSIS_MAX_STRLEN})i'
FunctionEnd

Function PaginaBanco
    ${If} $Upgrade == 1
        Abort
    ${EndIf}
    !insertmacro MUI_HEADER_TEXT "Banco de dados da loja" "O banco Firebird que o Tallyra vai consultar e atualizar."
    nsDialogs::Create 1018
    Pop $0
    ${NSD_CreateLabel} 0 0 100% 30u "$FirebirdNote"
    ${NSD_CreateLabel} 0 34u 100% 10u "Arquivo do banco de dados ou apelido (alias):"
    ${NSD_CreateText} 0 46u 76% 12u "$Database"
    Pop $Field1
    ${NSD_CreateBrowseButton} 78% 45u 20% 14u "Procurar..."
    Pop $0
    ${NSD_OnClick} $0 ProcurarBanco
    ${NSD_CreateLabel} 0 66u 48% 10u "Usuário do banco:"
    ${NSD_CreateText} 0 78u 48% 12u "$DbUser"
    Pop $Field2
    ${NSD_CreateLabel} 52% 66u 48% 10u "Senha do banco:"
    ${NSD_CreatePassword} 52% 78u 48% 12u "$DbPassword"
    Pop $Field3
    ${NSD_CreateLabel} 0 100u 100% 30u "Ao clicar em Próximo, a conexão com o banco é testada. O Tallyra usa o servidor Firebird deste computador (porta 3050), como o sistema da loja."
    nsDialogs::Show
FunctionEnd

Function ProcurarBanco
    nsDialogs::SelectFileDialog open "" "Bancos Firebird (*.fdb;*.gdb)|*.fdb;*.gdb|Todos os arquivos|*.*"
    Pop $0
    ${If} $0 != ""
        ${NSD_SetText} $Field1 $0
    ${EndIf}
FunctionEnd

Function PaginaBancoSai
    ${NSD_GetText} $Field1 $Database
    ${NSD_GetText} $Field2 $DbUser
    ${NSD_GetText} $Field3 $DbPassword
    ${If} $Database == ""
    ${OrIf} $DbUser == ""
        MessageBox MB_OK|MB_ICONEXCLAMATION "Informe o arquivo (ou apelido) do banco e o usuário."
        Abort
    ${EndIf}
    Call TestarBanco
    ${If} $0 != 0
        MessageBox MB_YESNO|MB_ICONEXCLAMATION "Não foi possível conectar com o banco:$\r$\n$\r$\n$1$\r$\nContinuar mesmo assim? (o serviço tenta de novo sozinho)" IDYES +2
        Abort
    ${EndIf}
FunctionEnd

Function PaginaGerente
    ${If} $Upgrade == 1
        Abort
    ${EndIf}
    !insertmacro MUI_HEADER_TEXT "Primeiro gerente" "Quem entra no console e abre as contagens de estoque."
    nsDialogs::Create 1018
    Pop $0
    ${NSD_CreateLabel} 0 0 100% 24u "O gerente entra no console do Tallyra (no navegador) e nos coletores. Outras pessoas são cadastradas depois, no próprio console."
    ${NSD_CreateLabel} 0 30u 100% 10u "Nome do gerente:"
    ${NSD_CreateText} 0 42u 60% 12u "$Manager"
    Pop $Field1
    ${NSD_CreateLabel} 0 62u 100% 10u "Senha:"
    ${NSD_CreatePassword} 0 74u 60% 12u ""
    Pop $Field2
    ${NSD_CreateLabel} 0 94u 100% 10u "Repita a senha:"
    ${NSD_CreatePassword} 0 106u 60% 12u ""
    Pop $Field4
    nsDialogs::Show
FunctionEnd

Function PaginaGerenteSai
    ${NSD_GetText} $Field1 $Manager
    ${NSD_GetText} $Field2 $ManagerPassword
    ${NSD_GetText} $Field4 $R0
    ${If} $Manager == ""
    ${OrIf} $ManagerPassword == ""
        MessageBox MB_OK|MB_ICONEXCLAMATION "Informe o nome e a senha do gerente."
        Abort
    ${EndIf}
    ${If} $ManagerPassword != $R0
        MessageBox MB_OK|MB_ICONEXCLAMATION "As duas senhas não são iguais."
        Abort
    ${EndIf}
FunctionEnd

Function PularPastaNaAtualizacao
    ${If} $Upgrade == 1
        Abort
    ${EndIf}
FunctionEnd

Function AbrirConsole
    ReadINIStr $0 "$DataFolder\ServerTallyra.ini" "Servico" "Port"
    ${If} $0 == ""
        StrCpy $0 8182
    ${EndIf}
    ExecShell "open" "http://127.0.0.1:$0/console/"
FunctionEnd

; A step of the installation that must succeed: the program with ARGS; on failure the setup
; says what the program said and ends with exit status 1.
!macro Passo ARGS TEXT
    DetailPrint "${TEXT}"
    nsExec::ExecToStack '"$INSTDIR\ServerTallyra.exe" ${ARGS}'
    Pop $0
    Pop $1
    Call TextoUtf8
    DetailPrint "$1"
    ${If} $0 != 0
        SetErrorLevel 1
        MessageBox MB_OK|MB_ICONSTOP "${TEXT}: falhou.$\r$\n$\r$\n$1" /SD IDOK
        Abort
    ${EndIf}
!macroend

Section "Tallyra" SecMain
    SetShellVarContext all
    SetRegView 64
    ${If} $Upgrade != 1
    ${AndIf} ${Silent}
        ; The answers came as parameters: the same checks as the pages make.
        ${If} $Database == ""
        ${OrIf} $Manager == ""
        ${OrIf} $ManagerPassword == ""
            SetErrorLevel 2
            Abort
        ${EndIf}
        Call TestarBanco
        ${If} $0 != 0
        ${AndIf} $IgnoreDb != 1
            SetErrorLevel 2
            Abort
        ${EndIf}
    ${EndIf}

    ${If} ${FileExists} "$INSTDIR\ServerTallyra.exe"
        DetailPrint "Parando o serviço para atualizar o programa"
        nsExec::ExecToLog '"$INSTDIR\ServerTallyra.exe" --parar-servico'
        Pop $0
    ${EndIf}
    SetOutPath "$INSTDIR"
!ifdef BIN32
    ${If} $Bits == 32
        File "/oname=ServerTallyra.exe" "${BIN32}"
    ${Else}
        File "/oname=ServerTallyra.exe" "${BIN64}"
    ${EndIf}
!else
    File "/oname=ServerTallyra.exe" "${BIN64}"
!endif
    WriteUninstaller "$INSTDIR\Desinstalar.exe"

    ${If} $Upgrade != 1
        ; The passwords reach the program through its environment, never its command line.
        System::Call 'Kernel32::SetEnvironmentVariable(t "TALLYRA_SENHA_BANCO", t "$DbPassword")i'
        System::Call 'Kernel32::SetEnvironmentVariable(t "TALLYRA_SENHA_GERENTE", t "$ManagerPassword")i'
        !insertmacro Passo '--configurar --banco "$Database" --usuario-banco "$DbUser" --gerente "$Manager" --porta $Port --porta-segura $SecurePort' "Gravando o ServerTallyra.ini"
        System::Call 'Kernel32::SetEnvironmentVariable(t "TALLYRA_SENHA_BANCO", p 0)i'
        System::Call 'Kernel32::SetEnvironmentVariable(t "TALLYRA_SENHA_GERENTE", p 0)i'
    ${EndIf}
    !insertmacro Passo "--instalar-servico" "Instalando o serviço Tallyra"
    !insertmacro Passo "--iniciar-servico" "Iniciando o serviço Tallyra"

    ReadINIStr $0 "$DataFolder\ServerTallyra.ini" "Servico" "Port"
    ${If} $0 == ""
        StrCpy $0 8182
    ${EndIf}
    CreateDirectory "$SMPROGRAMS\Tallyra"
    WriteINIStr "$SMPROGRAMS\Tallyra\${CONSOLE_LINK}.url" "InternetShortcut" "URL" "http://127.0.0.1:$0/console/"
    CreateShortcut "$SMPROGRAMS\Tallyra\Desinstalar o Tallyra.lnk" "$INSTDIR\Desinstalar.exe"

    WriteRegStr HKLM "${PRODUCT_KEY}" "InstallDir" "$INSTDIR"
    WriteRegStr HKLM "${PRODUCT_KEY}" "Version" "${VERSION}"
    WriteRegStr HKLM "${PRODUCT_KEY}" "Bits" "$Bits"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tallyra"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Tallyra"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ServerTallyra.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Desinstalar.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Desinstalar.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; ---- the uninstaller ----

Function un.onInit
    SetShellVarContext all
    StrCpy $DataFolder "$APPDATA\Tallyra"
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/APAGARDADOS" $R1
    ${IfNot} ${Errors}
        StrCpy $DeleteData 1
    ${EndIf}
FunctionEnd

Function un.PaginaDados
    !insertmacro MUI_HEADER_TEXT "Dados do Tallyra" "O que fica no computador."
    nsDialogs::Create 1018
    Pop $0
    ${NSD_CreateLabel} 0 0 100% 40u "A pasta $DataFolder guarda a configuração (ServerTallyra.ini), o certificado do HTTPS, as pessoas cadastradas e o log. Ela fica no computador, para uma nova instalação continuar de onde parou."
    ${NSD_CreateCheckbox} 0 46u 100% 12u "Apagar também a pasta de dados"
    Pop $Check
    nsDialogs::Show
FunctionEnd

Function un.PaginaDadosSai
    ${NSD_GetState} $Check $0
    ${If} $0 == ${BST_CHECKED}
        StrCpy $DeleteData 1
    ${EndIf}
FunctionEnd

Section "Uninstall"
    SetShellVarContext all
    SetRegView 64
    nsExec::ExecToLog '"$INSTDIR\ServerTallyra.exe" --remover-servico'
    Pop $0
    Delete "$INSTDIR\ServerTallyra.exe"
    Delete "$INSTDIR\Desinstalar.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\Tallyra\${CONSOLE_LINK}.url"
    Delete "$SMPROGRAMS\Tallyra\Desinstalar o Tallyra.lnk"
    RMDir "$SMPROGRAMS\Tallyra"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "${PRODUCT_KEY}"
    ${If} $DeleteData == 1
        RMDir /r "$DataFolder"
    ${EndIf}
SectionEnd
