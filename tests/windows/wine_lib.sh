# Shared steps of the Windows tests under wine: the environment that keeps wine quiet and
# quick, a display for its windows, and its server. Sourced; it starts nothing by itself.

export WINEARCH=win64
export WINEDEBUG=-all
# No .NET or Gecko installer dialogs when a prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="

readonly WINE_DEADLINE_SECONDS=${WINE_DEADLINE_SECONDS:-60}

# Starts Xvfb on a display number it picks itself, detached from the caller (it outlives a
# ctest fixture step), records its pid and display in folder $1 and exports DISPLAY.
wine_start_xvfb()
{
    local folder=$1
    : >"$folder/display-number"
    setsid Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 \
        3>"$folder/display-number" </dev/null >"$folder/xvfb.log" 2>&1 &
    echo $! >"$folder/xvfb.pid"
    local deadline=$((SECONDS + WINE_DEADLINE_SECONDS))
    until [ -s "$folder/display-number" ] && DISPLAY=":$(tr -d '[:space:]' <"$folder/display-number")" xdpyinfo >/dev/null 2>&1; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            cat "$folder/xvfb.log" >&2
            echo "Xvfb did not come up" >&2
            return 1
        fi
        sleep 0.05
    done
    DISPLAY=":$(tr -d '[:space:]' <"$folder/display-number")"
    export DISPLAY
    echo "$DISPLAY" >"$folder/display"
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
