# The Node.js the page's tools need (Vite's own requirement: 20.19 or later
# in the 20 series, 22.12 or later from 22 on; 21 is not supported). Sourced
# by setup.sh; `node_convient v20.19.0` answers by its status.
NODE_REQUIS="20.19 (ou 22.12 et plus)"

node_convient() {
  local v="${1#v}" majeur mineur
  majeur="${v%%.*}"
  mineur="${v#*.}"
  mineur="${mineur%%.*}"
  [[ "$majeur" =~ ^[0-9]+$ && "$mineur" =~ ^[0-9]+$ ]] || return 1
  if ((majeur == 20)); then ((mineur >= 19)); return; fi
  if ((majeur == 22)); then ((mineur >= 12)); return; fi
  ((majeur > 22))
}
