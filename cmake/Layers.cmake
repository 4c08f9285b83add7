# The rooms of src/, from the bottom up. A folder includes only folders of lines above its own
# (and itself); the folders of one line are siblings and never include each other. The build
# takes its source folders from here and the include_order test holds the code to it.
set(MERVALO_LAYERS
  "common"
  "modbus"
  "model"
  "ports"
  "serverlink"
  "monthdb"
  "acquisition"
  "chart"
  "livetable"
  "pickers"
  "current,reports,visualisation,alarms,configui"
  "shell"
  "app")
