// すずり デモ ― 最初に読まれるスクリプト
@@top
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
\l,"sound\bgm.ogg"
\v,0
\v,255,1500
\p,1
// 背景の絵、その上に色を重ねる四角、画面の左外に女の子（下辺の中央で位置を決める）
\scp,bg
\l,"bg\field.png"
\p,0,0,0,0
\e
\scp,tint
\fr,0,0,800,600,$00000000
\p,0,0,5,0
\e
\scp,girl
\l,"chara\girl.b"
\alg,1,2
\p,-120,600,10,0
\mm,3
\e
// 黒からフェードイン
\scp,eff
\bg,$203040
\fdo,0,800
\wait,800
// 女の子が左から歩み出て、だんだん遅くなって止まる
\scp,girl
\p,400,600,10,1200
\wait,1200
// 声をひとこと（音声の音量グループ）
\scp,snd(1)
\t,_stVOICE
\l,"sound\voice.ogg"
\p,0
\wav,1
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
\l,"sound\chime.ogg"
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

// タイトルに戻ったとき（リセット）はここから
@@reset
\go,@@top
