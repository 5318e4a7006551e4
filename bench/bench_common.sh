# What the bench scripts share; sourced by them, not run.

# The load average, to print beside a figure.
load() { awk '{print "load " $1 " " $2 " " $3}' /proc/loadavg; }

# A TCP port on 127.0.0.1 that nothing listens on now.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Whether something accepts connections on 127.0.0.1:PORT.
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# build_release ROOT BUILD [CMAKE_OPTION...] -- TARGET...: the targets, built
# without tests or GUI, through ccache when it is there.
build_release() {
  local root="$1" build="$2"
  shift 2
  local options=()
  while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
  shift
  command -v ccache >/dev/null && options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BUILD_TESTS=OFF \
    -DVORN_BUILD_GUI=OFF "${options[@]}" >/dev/null
  cmake --build "$build" -j2 --target "$@" >/dev/null
}
