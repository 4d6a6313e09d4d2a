# Shared steps of the Windows tests under wine: the environment that keeps wine quiet and
# quick, its server, and the paths and variables a Windows program sees. The display its
# windows draw on is the tests' X session (tests/support/e2e_session.sh). Sourced; it
# starts nothing by itself.

export WINEARCH=win64
export WINEDEBUG=-all
# No .NET or Gecko installer dialogs when a prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="

# Stops the wineserver of $WINEPREFIX, if one runs, and waits until it is gone: a server left
# over by an interrupted run would refuse a second.
wine_stop_server()
{
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
}

# Starts a persistent wineserver for $WINEPREFIX and boots the prefix (made on first use,
# which takes some seconds), with every stream detached so nothing waits on them.
wine_start_server()
{
    wineserver -p </dev/null >/dev/null 2>&1
    wineboot -i </dev/null >/dev/null 2>&1
}

# The Windows form of an absolute Linux path: wine shows the Linux root as drive Z:.
wine_windows_path()
{
    local path=$1
    echo "Z:${path//\//\\}"
}

# A program run from the build finds the Windows Qt's DLLs and plugins and the mingw runtime
# through KRO_WINE_DLL_FOLDERS (Linux folders separated by ":") and KRO_WINE_QT_PLUGINS, which
# the build gives its tests; a portable folder needs neither.
wine_use_build_dlls()
{
    local folder folders=() windows_folders=()
    if [ -n "${KRO_WINE_DLL_FOLDERS:-}" ]; then
        IFS=: read -r -a folders <<<"$KRO_WINE_DLL_FOLDERS"
        for folder in "${folders[@]}"; do
            windows_folders+=("$(wine_windows_path "$folder")")
        done
        WINEPATH=$(IFS=';'; echo "${windows_folders[*]}")
        export WINEPATH
    fi
    if [ -n "${KRO_WINE_QT_PLUGINS:-}" ]; then
        WINEQT_PLUGIN_PATH=$(wine_windows_path "$KRO_WINE_QT_PLUGINS")
        export WINEQT_PLUGIN_PATH
    fi
}

# Wine hides every Unix variable whose name starts with QT_ from Windows programs (they are
# meant for the Linux Qt) and passes WINEQT_NAME as QT_NAME instead: this hands the QT_
# variables of the caller (ctest's QT_QPA_PLATFORM, say) on to the Windows program.
wine_pass_qt_variables()
{
    local name
    for name in $(compgen -e QT_); do
        export "WINE$name=${!name}"
    done
}
