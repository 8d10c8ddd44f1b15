// The ids of the program's resources and of what they hold: commands,
// dialogs, controls, strings and pictures.  The resource compiler reads
// this header too (its plain #defines of numbers), so a script and the
// code that uses it name the same thing: `IDC_BUTTON_PLAY` in the panel's
// template and in the panel cannot drift apart.  The commands' ids come
// from their rows in commands.def.
#pragma once

// ---- Menus and accelerators --------------------------------------------------

#define IDA_MAIN_ACCEL 700
#define IDM_MAIN_MENU 701

// ---- Commands (WM_COMMAND ids of menu items, keys and buttons) -------------

// Each is named by its row in commands.def, which says all else about it.
#define ITEM(name, id, text, keys, rule, run) constexpr int name = id;
#define STANDIN(name, id, place, run) constexpr int name = id;
#define TRANSPORT(name, id, button, keys, run) constexpr int name = id;
#define COMMAND(name, id, run) constexpr int name = id;
#define ADDED_ITEMS(name, first, count, run) constexpr int name = first;
#include "resources/commands.def"

// The line before the recent files in the File menu; no command.
#define IDM_RECENT_SEPARATOR 130

// ---- Dialogs ------------------------------------------------------------------

#define IDD_ABOUT 300
#define IDD_EDIT_PANEL 302
#define IDD_RECORDING_FORMAT 303
#define IDD_OBJECT_UPDATE 304

// ---- Controls -------------------------------------------------------------------

// About box: the icon control is numbered after its picture.
#define IDC_ABOUT_ICON 500

// Recording format dialog.
#define IDC_COMPRESSION 200
#define IDC_SAMPLE_RATE 201
#define IDC_SAMPLE_SIZE 202
#define IDC_FORMAT_HELP 203
#define IDC_MONO 207
#define IDC_STEREO 208
#define IDC_PER_SECOND 209
#define IDC_PER_MINUTE 210

// Object Update dialog.
#define IDC_CONTINUE_EDITING 204
#define IDC_UPDATE_EXIT 205
#define IDC_UPDATE_TEXT 206

// Edit panel.
#define IDC_STATUS_LINE 210
#define IDC_VIEW_PLACE 213      // hidden; the view is created over it
#define IDC_POSITION_TEXT 214
#define IDC_SEL_START_TEXT 215
#define IDC_SEL_END_TEXT 216
#define IDC_LENGTH_TEXT 217
#define IDC_BUTTON_REWIND 1011  // stop and return to the start
#define IDC_BUTTON_PLAY 1013
#define IDC_BUTTON_STOP 1014
#define IDC_BUTTON_RECORD 1015
#define IDC_POSITION_BAR 1016
#define IDC_BUTTON_PAUSE 1017
#define IDC_VOLUME_BAR 1018

// ---- Pictures -------------------------------------------------------------------

#define IDB_OBJECT 400          // the picture handed to embedding clients
#define IDB_FACE_PLAY 401       // transport button faces: normal | greyed
#define IDB_FACE_RECORD 402
#define IDB_FACE_STOP 403
#define IDB_FACE_PAUSE 404
#define IDB_FACE_FORWARD 405
#define IDB_FACE_REWIND 406
#define IDI_MAIN_ICON 500
#define IDC_VIEW_CURSOR 600     // the waveform view's cursor
#define IDB_EMPTY_VIEW 2000     // the empty view's logo

// ---- Strings ----------------------------------------------------------------------

// The idle description of a format.
#define IDS_STEREO 900
#define IDS_MONO 901
#define IDS_FORMAT_DESCRIPTION 902  // "%s, %luHz, %u bit, %s"
#define IDS_CHANNELS 903            // "%u channels", for more than two (or none)

// File commands.
#define IDS_READ_FAILED 1001
#define IDS_TOO_LARGE 1002
#define IDS_FILE_CUT 1003
#define IDS_FILE_MORE_DATA 1004
// Recovery at start-up and a registration that failed.
#define IDS_RECOVER_DOCUMENT 1010   // "...not saved%s, last changed %s, %s long..."
#define IDS_RECOVER_RECORDING 1011  // the same for a take
#define IDS_RECOVER_UNREADABLE 1012 // "%s"
#define IDS_RECOVER_SECONDS 1013    // "%u.%02u seconds"
#define IDS_RECOVER_MINUTES 1014    // "%u min %02u s"
#define IDS_RECOVER_HOURS 1015      // "%u h %02u min"
#define IDS_REGISTER_FAILED 1016    // "...embedding server: %s..."
#define IDS_REGISTER_NO_HOME 1017
#define IDS_REGISTER_UNWRITABLE 1018  // "%s"
// A take a crashed instance left, offered at start.
#define IDS_TAKE_FOUND 1020     // "... not saved ... %s ... %s ... Open it?"
#define IDS_TAKE_DAMAGED 1021   // its format file cannot be read
#define IDS_TAKE_SECONDS 1022   // the length under a minute
#define IDS_TAKE_MINUTES 1023   // and from a minute on
#define IDS_TAKE_HOURS 1024     // and from an hour on
#define IDS_UNTITLED 1106

// Undo and the overwrite question.
#define IDS_NO_UNDO_MEMORY 1201
#define IDS_NOTHING_TO_UNDO 1202
#define IDS_OVERWRITE 1205

// Messages of the program's error codes (ERR_*) ...
#define IDS_ERR_LOCK 1300
#define IDS_ERR_NO_MEMORY 1301
#define IDS_ERR_BAD_WINDOW 1302
#define IDS_ERR_BAD_POSITION 1303
#define IDS_ERR_CLASS 1304
#define IDS_ERR_CREATE_WINDOW 1305
#define IDS_ERR_NO_SELECTION 1306
#define IDS_ERR_BUSY 1307
#define IDS_ERR_TEMP_FILE 1308
#define IDS_ERR_NO_INFORMATION 1309
#define IDS_ERR_NO_WAVEFORM 1310
#define IDS_ERR_INCOMPATIBLE 1311
#define IDS_ERR_CLIPBOARD_EMPTY 1312
#define IDS_ERR_DISK_FULL 1313
#define IDS_ERR_BAD_FORMAT 1314
#define IDS_UNKNOWN_ERROR 1315
// ... and of the multimedia services' errors that have no program twin.
#define IDS_MMERR_BAD_DEVICE 1316
#define IDS_MMERR_NOT_ENABLED 1317
#define IDS_MMERR_ALLOCATED 1318
#define IDS_MMERR_BAD_HANDLE 1319
#define IDS_MMERR_NO_DRIVER 1320
#define IDS_MMERR_NOT_SUPPORTED 1321
#define IDS_MMERR_OUT_OF_RANGE 1322
#define IDS_MMERR_BAD_FLAG 1323
#define IDS_MMERR_BAD_PARAMETER 1324
#define IDS_MMERR_UNPREPARED 1325
#define IDS_MMERR_SYNC 1326
#define IDS_ERR_TEMP_FOLDER 1327
#define IDS_ERR_NO_INPUT_SOUND 1328
#define IDS_ERR_TAKE_CUT_SHORT 1329

// Product name (message box captions), file dialog filter and extension.
#define IDS_PRODUCT_NAME 1400
#define IDS_FILTER 1401
#define IDS_DEFAULT_EXT 1402

// Status texts of the panel's status line.
#define IDS_STATUS_ALREADY_STOPPING 9000
#define IDS_STATUS_STOPPING 9001
#define IDS_STATUS_IDLE 9002
#define IDS_STATUS_RECORD_LIMIT 9003
#define IDS_STATUS_RECORDING 9005
#define IDS_STATUS_PLAYING 9006
#define IDS_STATUS_SAVING_UNDO 9007
#define IDS_STATUS_RECOVERING_UNDO 9008
#define IDS_STATUS_PASTING 9009
#define IDS_STATUS_CUTTING 9011
#define IDS_STATUS_PROCESSING 9012
#define IDS_STATUS_RECORD_PAUSED 9013
#define IDS_STATUS_PLAY_PAUSED 9014
#define IDS_STATUS_LOADING 9015
#define IDS_STATUS_SAVING 9016

// Names of format tags.
#define IDS_TAG_PCM 9100
#define IDS_TAG_MS_ADPCM 9101
#define IDS_TAG_CVSD 9102
#define IDS_TAG_ALAW 9103
#define IDS_TAG_MULAW 9104
#define IDS_TAG_OKI_ADPCM 9105
#define IDS_TAG_IMA_ADPCM 9106
#define IDS_TAG_ZELPRIME 9107
#define IDS_TAG_SB_ADPCM 9108
#define IDS_TAG_ZELBASE 9109
#define IDS_TAG_ZELFIRM 9110
#define IDS_TAG_ZEL_ADPCM 9111
#define IDS_TAG_MEDIASPACE_ADPCM 9112
#define IDS_TAG_SIERRA_ADPCM 9113
#define IDS_TAG_G723_ADPCM 9114
#define IDS_TAG_YAMAHA_ADPCM 9115
#define IDS_TAG_SONARC 9116
#define IDS_TAG_CREATIVE_ADPCM 9117
#define IDS_TAG_TRUESPEECH 9118
#define IDS_TAG_ECHOSC1 9119
#define IDS_TAG_UNKNOWN 9120
#define IDS_TAG_AF36 9137
#define IDS_TAG_APTX 9138
#define IDS_TAG_AF10 9139
#define IDS_TAG_AC2 9140
#define IDS_TAG_GSM610 9141
#define IDS_TAG_G721_ADPCM 9142
#define IDS_TAG_IEEE_FLOAT 9151

// Read-outs of the recording format dialog.
#define IDS_PER_SECOND 9121
#define IDS_PER_MINUTE 9122

// Options items that name the state they switch to.
#define IDS_DISPLAY_AS_TIME 9123
#define IDS_DISPLAY_IN_SAMPLES 9124
#define IDS_ENABLE_UNDO 9125
#define IDS_DISABLE_UNDO 9126

// Embedding server and file prompts.
#define IDS_REVOKE_PENDING 9127
#define IDS_CANNOT_REVOKE 9128
#define IDS_CANNOT_UPDATE 9129
#define IDS_BAD_NAME 9130
#define IDS_CANNOT_CREATE 9131
#define IDS_UPDATE_OBJECT 9132
#define IDS_SAVE_FILE 9133
#define IDS_FILE_NOT_FOUND 9134
#define IDS_NOT_PROPER_FORMAT 9135
#define IDS_NULL_SERVER 9136
#define IDS_SAVE_FAILED 9143
// Why a save failed (the writer's reasons).
#define IDS_SAVE_FAILED_PERMISSION 9144
#define IDS_SAVE_FAILED_DISK_FULL 9145
#define IDS_SAVE_FAILED_READ_ONLY 9146
#define IDS_SAVE_FAILED_NOT_REGULAR 9147
#define IDS_SAVE_FAILED_NO_FOLDER 9148
#define IDS_SAVE_FAILED_TOO_BIG 9149
#define IDS_SAVE_FAILED_DEVICE 9150
#define IDS_OBJECT_LEFT 9152
#define IDS_SAVE_FAILED_WAVE_LIMIT 9170
