// すずり デモ ― 最初に読まれるスクリプト
@@top
// 絵と音のフォルダを path に並べておくと、ファイルはフォルダなしの名前で読める
\scp,path
\a,"bg"
\a,"chara"
\a,"sound"
// 名前の置き換え表（rep）を作る。台詞に書いた＜名前＞は、その行が読まれるときに名前になる
\sub,@@!names
\gvar,int,count,total,colour,shade
\gvar,img,bg,tint,girl
\gvar,str,greeting
\cal,greeting="ようこそ、すずりの世界へ。"
// 1 から 10 までを足す
\for,count=1,count<=10,count++
\cal,total=total+count
\next
\scp,math
\max,total,50
\len,greeting
// 音楽：16 秒から 4 秒へ戻るループ（ファイルのコメント *looptime,0,4,16）
\scp,snd(0)
\t,_stBGM
\l,"bgm.ogg"
\v,0
\v,255,1500
\p,1
// 操作：クリックかエンターで決める、矢印キーでボタンからボタンへ
\scp,skey
\a,$10001,"click"
\a,$1000D,"click"
\a,$26,"selectup"
\a,$28,"selectdown"
\a,$25,"selectleft"
\a,$27,"selectright"
// F5 でクイックセーブ、F9 でいちばん新しいクイックセーブを読む。F8 は選択肢の前に戻る（セレクトロード）
\a,$74,"quicksave"
\a,$78,"quickload"
\a,$77,"selectload"
// 右クリックでメニュー（セーブ、ロード、ログ…）、ホイールを上へ回すとログ
\a,$10002,"menu"
\a,240,"log"
// 使える操作：メニュー、セーブとロード、ログ、オートとスキップ、タイトルへ戻る
\scp,sys
\lk,$0FFFF929
// 背景の絵
\scp,bg
\l,"field.png"
\p,0,0,0,0
\e
// ゲームのポインタ（csr）：文字を打つあいだは窓の右下で点が光り、選択肢を待つあいだは金の印。
// ふつうのレイヤと同じく \p で置き、z を大きくして一番上に出す
\scp,csr
\l,"system\pointer.b"
\p,724,556,60000,0
\e
// タイトル画面：題名と「はじめる」「おわる」ボタン。音楽が流れるなか、押されるまで待つ
\gvar,msg,title
\gvar,btn,start,quit
\scp,title
\p,0,140,1000,0
\ts,0,0,800,90
\e
\t,{[s,64,64][spd,0][pc,すずり デモ]}
\scp,start
\l,"system\button.b"
\p,280,380,1000,0
\ts,0,8,240,48
\t,{[pc,はじめる]}
\sp,120,24
\ui,1
\e
\scp,quit
\l,"system\button.b"
\p,280,450,1000,0
\ts,0,8,240,48
\t,{[pc,おわる]}
\sp,120,24
\ui,2
\e
// 選択肢の前のセーブがあれば「つづきから」も出す（はじめて遊ぶときは出ない）
\gvar,btn,resume
\scp,dat
\g,_SelectSaveFilename
\if,ResultInt(0)==1
\scp,resume
\l,"system\button.b"
\p,280,520,1000,0
\ts,0,8,240,48
\t,{[pc,つづきから]}
\sp,120,24
\ui,3
\e
\fi
\scp,eff
\fdo,0,800
// 「おわる」はゲームに終わりを頼む（確かめてから閉じる）。やめたら、また選べる
@@choose
\btn,10000
// 十秒だれもボタンを押さなければオープニングのムービーへ（下の @@opening）
\if,ResultBtnInt(0)==0
\jmp,@@opening
\fi
\if,ResultBtnInt(0)==2
\scp,sys
\ee
\jmp,@@choose
\fi
// 「つづきから」：選択肢の前のセーブを読む。その場面の続きから始まる
\if,ResultBtnInt(0)==3
\scp,dat
\l,_SelectSaveFilename
\jmp,@@choose
\fi
// タイトルを閉じて場面へ：今の画面を止め、後ろで場面を組み立ててから切り替える
\scp,eff
\c
\scp,title
\cc
\d
\scp,start,quit,resume
\d
// セーブに書かれる場面の名前
\scp,sys
\n,"はじまり","丘の見える野原"
// 色を重ねる四角、画面の左外に女の子（下辺の中央で位置を決める）
\scp,tint
\fr,0,0,800,600,$00000000
\p,0,0,5,0
\e
\scp,girl
\l,"girl.b"
\alg,1,2
\p,-120,600,10,0
\mm,3
\e
// タイトルから場面へクロスフェード
\scp,eff
\bg,$203040
\fdo,0,800
\wait,800
// 女の子が左から歩み出て、だんだん遅くなって止まる
\scp,girl
\p,400,600,10,1200
\wait,1200
// 会話の窓（画面の下）と名前札。z が 1000 以上なのでカメラに動かされない
\gvar,msg,win,name
\scp,win
\l,"system\window.b"
\p,20,420,1000,0
\ts,20,20,740,140
\sc,1
\e
\scp,name
\p,36,384,1001,0
\ts,0,0,300,32
\e
// 1 ページ目：名前、ルビ、色、待ち、そして声（窓の声はストリーム 1 番で鳴る）
\scp,name
\t,"＜名前＞"
\scp,win
\ac,"＜名前＞"
\wf,"voice.ogg"
\t,{[p,0,14]「[rb,硯,すずり]の世界へようこそ。[w,500]今日は[c,$FFFF9090]いいお天気[c]ですね」}
\msg
\lg
\clk,4000
// 2 ページ目：窓の端まで届く長い行。行頭に来てはいけない「、」は端からはみ出して置かれる
\scp,win
\cc
\t,{この行はちょうど二十一文字で窓の右端へ届き、句読点は次の行の頭に来ないよう、少しはみ出して置かれます。}
\msg
\lg
\clk,4000
// 3 ページ目：縦書き。窓を閉じ、画面の右に縦長の文字の場所を作る（右の列から左へ）
\scp,win
\cc
\d
\scp,name
\cc
\d
\gvar,msg,tate
\scp,tate
\p,560,60,1000,0
\ts,0,0,200,380
\ls,1
\e
\t,{[s,28,28]縦書きの頁です。[n]右の列から左の列へ読みます。}
\msg
\clk,4000
\cc
\d
// 選択肢：ふたつのボタンのどちらかで、ちがう結末へ
\scp,win
\e
\scp,name
\e
\t,"＜名前＞"
\scp,win
\t,{これからどうしましょうか？}
\msg
\lg
// 選択肢の前でセーブ：タイトルの「つづきから」と F8（セレクトロード）がここへ戻る
\scp,sys
\n,"分かれ道","丘の見える野原"
\scp,dat
\s,_SelectSaveFilename
\gvar,btn,walk,home
\scp,walk
\l,"system\button.b"
\p,280,200,1000,0
\ts,0,8,240,48
\t,{[pc,丘へ散歩に行く]}
\sp,120,24
\ui,1
\e
\scp,home
\l,"system\button.b"
\p,280,280,1000,0
\ts,0,8,240,48
\t,{[pc,家で休む]}
\sp,120,24
\ui,2
\e
\btn
\scp,walk,home
\d
\if,ResultBtnInt(0)==1
\jmp,@@walk
\fi
// 結末その二：家で休む。夜の色になって、窓に結びのことば
\scp,eff
\c
\scp,tint
\fr,0,0,800,600,$70102040
\scp,win
\cc
\t,{「今日はゆっくり休みましょう。また明日。」[n][c,$FFC0C0FF]― 結末その二 ―}
\scp,eff
\fdo,0,1000
\msg
\clk,4000
\jmp,@@end
@@walk
// 結末その一：丘へ散歩に。女の子がほほえんで右へ歩き、夕焼けが明るくなる
\scp,eff
\c
\scp,tint
\fr,0,0,800,600,$30FF8040
\scp,girl
\m,"smile"
\scp,win
\cc
\t,{「行きましょう！夕焼けがきれいですよ。」[n][c,$FFFFE080]― 結末その一 ―}
\scp,eff
\fdo,0,1000
\scp,girl
\p,560,600,10,2000
\msg
\clk,4000
@@end
\scp,win
\cc
\d
\scp,name
\cc
\d
\cal,count=0
@@idle
// 背景色を順に切り替え、クロスフェードでつなぐ
\cal,count=count+1
\cal,colour=$FF203040
\cal,shade=$00000000
\if,count%3==1
\cal,colour=$FF304020
\cal,shade=$30206040
\fi
\if,count%3==2
\cal,colour=$FF402030
\cal,shade=$38602040
\fi
\scp,eff
\c
\bg,colour
// 絵の上に半透明の色を重ねる
\scp,tint
\fr,0,0,800,600,shade
// 六回に一度ほほえみ、その二回あとで元の顔に戻る（モーションを選び直すとまばたきの時計も戻る）
\scp,girl
\if,count%6==0
\m,"smile"
\p,440,600,10,600
\fi
\if,count%6==2
\m,"idle"
\p,400,600,10,600
\fi
\scp,eff
\fdo,0,1000
\wait,1500
// 三回に一度、白く光らせて効果音を鳴らす
\if,count%3==0
\scp,dsnd(0)
\l,"chime.ogg"
\p,0
\scp,eff
\fdo,2,0,$FFFFFFFF,1
\fdo,2,300,$00FFFFFF,1
\wait,300
\fi
// マウスの位置を読む（ResultInt(0), ResultInt(1)）
\scp,inp
\mp
\jmp,@@idle

// オープニングのムービー（GameData\movie\opening.webm）。クリックかキーで飛ばせる。
// そのあいだ音楽は小さく、終わったらタイトルへ戻る
@@opening
\scp,snd(0)
\v,40,500
\scp,show
\l,"opening.webm"
\ss,1
\p
@@openingwait
\wait,50
\?p
\if,ResultInt(0)!=0
\jmp,@@openingwait
\fi
\scp,snd(0)
\v,255,1000
\jmp,@@choose

// タイトルに戻ったとき（リセット）はここから
@@reset
\go,@@top

// 置き換え表。「@@!」で始まる静かなラベルの行は置き換えられないので、
// 探す文字（＜名前＞）をここに書いても、この行そのものは変わらない
@@!names
\scp,rep
\a,"＜名前＞","あおい",0
\ret
