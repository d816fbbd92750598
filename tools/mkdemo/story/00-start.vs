; 体験版の物語。新しいゲームはシーン GameStart から始まる。
; 一、雨の通り：雨（マスク付きの背景）、日付と時刻、場所の札、
;     ルビ、ボイス、音楽、一人目の登場と表情の変化。
.script 1
.speaker 101 1
.speaker 102 1
.speaker 201 2
.speaker 202 2

.block GameStart
 SetStage 1
 SetDate 412
 SetTime 1730
 SetWeather 2
 SetRainLevel 2
 BGMPlay 21
 FadeBG 1010 0
 DateShow 1
 TimeShow 1
 ShowPlace 1
 Text "夕方から降りだした雨は、夜になっても止まなかった。"
 KeyWait
 Text "\n石畳を叩く音だけが、人のいない通りに響いている。"
 PageWait
 ShowCharLK 101 3
 SpeakChar 1
 Voice 1001
 NewPage
 Text "【リルセン】\nあれ、こんな時間に霧雨通り"
 Ruby "きりさめどおり" 4
 Text "を歩く人がいるなんて。"
 KeyWait
 ChangeChar 259 102
 Voice 1002
 NewPage
 Text "【リルセン】\n……もしかして、道に迷ったの？"
 KeyWait
 SpeakClear
 Text "わたしは黙って頷いた。\n地図はとうに雨で滲んでしまっている。"
 PageWait
 SCNCHG "Shop"
.scene GameStart GameStart
