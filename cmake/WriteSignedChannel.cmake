# Writes the app folder's channel settings with the build's module public key
# in every channel record, so the app folder trusts the modules this build
# signs (and no others).
#   cmake -DSOURCE=ChannlSetting.json -DKEY=module_sign.pub -DOUTPUT=... -P WriteSignedChannel.cmake
file(READ "${SOURCE}" setting)
file(READ "${KEY}" key)
string(STRIP "${key}" key)
string(JSON count LENGTH "${setting}" ChannlList)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON setting SET "${setting}" ChannlList ${i} ModulePublicKey "\"${key}\"")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${setting}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
