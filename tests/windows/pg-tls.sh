# Sourced by the Windows tests: a PostgreSQL register server of the test's own on the loopback, TLS only,
# with a certificate of a test CA, for the Windows programs to sync with (sslmode=verify-full).
#
# pg_tls_start DIR: starts it with its files under DIR; sets pg_port, pg_ca (the CA's certificate) and
# pg_data, and creates the database "register". pg_tls_stop ends it. pg_tls_sql SQL runs a query there.

pg_bin="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n1)"
pg_data=""
pg_as() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
pg_tls_start() {
  local dir="$1"
  pg_data="$dir/pg"
  pg_port=$((20000 + RANDOM % 20000))
  pg_ca="$dir/ca.crt"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tidewren test CA" \
    -keyout "$dir/ca.key" -out "$pg_ca" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$dir/san.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$pg_ca" -CAkey "$dir/ca.key" -CAcreateserial -days 2 \
    -extfile "$dir/san.ext" -out "$dir/server.crt" 2>/dev/null
  mkdir -p "$pg_data"
  [ "$(id -u)" -eq 0 ] && chown postgres "$pg_data" "$dir/server.key" "$dir/server.crt"
  chmod 600 "$dir/server.key"
  pg_as "$pg_bin/initdb" -D "$pg_data" -U tidewren -A trust -E UTF8 --locale=C --no-sync >/dev/null
  cat >>"$pg_data/postgresql.conf" <<EOF2
listen_addresses = '127.0.0.1'
port = $pg_port
unix_socket_directories = '$pg_data'
ssl = on
ssl_cert_file = '$dir/server.crt'
ssl_key_file = '$dir/server.key'
EOF2
  cat >"$pg_data/pg_hba.conf" <<EOF2
local all all trust
hostssl all all 127.0.0.1/32 trust
host all all 127.0.0.1/32 reject
EOF2
  pg_as "$pg_bin/pg_ctl" -D "$pg_data" -w -t 30 -l "$pg_data/log" start >/dev/null
  pg_as "$pg_bin/psql" -h "$pg_data" -p "$pg_port" -U tidewren -d postgres -qc "CREATE DATABASE register" >/dev/null
}
pg_tls_sql() {
  pg_as "$pg_bin/psql" -h "$pg_data" -p "$pg_port" -U tidewren -d register -tAc "$1"
}
pg_tls_stop() {
  [ -n "$pg_data" ] && pg_as "$pg_bin/pg_ctl" -D "$pg_data" -m immediate stop >/dev/null 2>&1 || true
  pg_data=""
}
