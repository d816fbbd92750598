; 二、古書店：規則画像による場面転換、二人目の登場、用語集、選択肢。
.script 2

.block Shop
 AllHideChar
 SetWeather 0
 BGMPlay 22
 AddMin 20
 FadeBG 20 17
 ShowPlace 123
 ShowCharLK 101 2
 ShowCharLK 201 4
 SpeakChar 2
 Voice 2001
 NewPage
 Text "【トヴァンヌ】\nいらっしゃい。ここは星見堂、夜だけ開く古書店だよ。"
 KeyWait
 Dict 0
 Voice 2002
 NewPage
 Text "【トヴァンヌ】\n濡れた本は困るけれど、濡れたお客なら歓迎さ。"
 KeyWait
 SpeakChar 1
 Voice 1003
 NewPage
 Text "【リルセン】\nこの人、道に迷ったんだって。どうする？"
 KeyWait
 SpeakClear
 Select "雨が止むまで待たせてもらう" "地図を借りてすぐに出る" 0 0
 JZ stay
 SpeakChar 2
 ChangeChar 260 202
 Voice 2003
 NewPage
 Text "【トヴァンヌ】\n急ぐ旅なんだね。なら、この地図を持っておいき。"
 KeyWait
 JMP next
stay:
 SpeakChar 2
 Voice 2004
 NewPage
 Text "【トヴァンヌ】\nそれがいい。お茶くらいは出せるよ。"
 KeyWait
next:
 SpeakClear
 SCNCHG "Evening"
.scene Shop Shop
