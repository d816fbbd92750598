; 三、夕暮れ：アルバムに残る背景、終わりに二つのシステムフラグ。
.script 3

.block Evening
 AllHideChar
 BGMPlay 23
 AddDay 1
 SetTime 1810
 SetAlbum 500
 FadeBG 500 0
 SpeakChar 1
 ShowCharLK 102 3
 Voice 1004
 NewPage
 Text "【リルセン】\n次の日の夕方。雨はすっかり上がっていた。"
 KeyWait
 Voice 1005
 NewPage
 Text "【リルセン】\nまた迷ったら、いつでもおいで。"
 PageWait
 SpeakClear
 AllHideChar
 DateHide 1
 TimeHide 1
 BGMStop
 NewPage
 Text "――体験版はここまで。"
 KeyWait
 SETSF 63 1
 SETSF 49 1
 EXIT
.scene Evening Evening
